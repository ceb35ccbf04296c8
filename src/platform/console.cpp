// placeholder
namespace platform {}
