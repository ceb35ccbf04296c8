// Placeholder until the archive format lands.
namespace archive {}
