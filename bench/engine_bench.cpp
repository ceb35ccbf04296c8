// Throughput of compress_stream and expand_stream (DictSize 4096) beside
// zlib's deflate level 6 and inflate, on a text and a binary corpus, in one run.
//
//   engine_bench [--size MB] [--repeat N] [--only text|binary]
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Concatenates regular files under `root` (sorted by path, so that every run
// sees the same bytes) until `limit` bytes, keeping those that `keep` accepts.
template <typename Keep>
Bytes gather(const std::string& root, std::size_t limit, Keep keep) {
  // Paths are collected first and read only after sorting, because the directory walk gives them
  // in no fixed order.
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // A failed step of the walk ends it, and the paths gathered so far are still used.
    if (error) break;
    // is_regular_file follows links, so the is_symlink test is what leaves out links to regular
    // files.
    if (it->is_regular_file(error) && !it->is_symlink(error) && keep(it->path())) paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  Bytes corpus;
  for (const auto& path : paths) {
    std::ifstream file(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An empty or unreadable file adds nothing and is passed over.
    if (bytes.empty()) continue;
    corpus.insert(corpus.end(), bytes.begin(), bytes.end());
    // The last file read may overshoot the limit; the resize below trims it, e.g. a limit of
    // 20,000,000 reached at 20,300,000 bytes keeps exactly the first 20,000,000.
    if (corpus.size() >= limit) break;
  }
  corpus.resize(std::min(corpus.size(), limit));
  return corpus;
}

// ---- memory callbacks

struct Memory {
  // One Memory serves both callbacks: reads take bytes from source starting at source_pos, and
  // writes append to sink.
  const Bytes* source = nullptr;
  std::size_t source_pos = 0;
  Bytes* sink = nullptr;
};

uint16_t read_memory(void* context, uint8_t* buffer, uint16_t& count) {
  Memory& memory = *static_cast<Memory*>(context);
  // source_pos never passes the source size, so the remainder cannot wrap; at the end of the
  // source it is 0 and the read delivers nothing.
  std::size_t n = std::min<std::size_t>(count, memory.source->size() - memory.source_pos);
  std::memcpy(buffer, memory.source->data() + memory.source_pos, n);
  memory.source_pos += n;
  return static_cast<uint16_t>(n);
}

void write_memory(void* context, const uint8_t* buffer, uint16_t& count) {
  Bytes& sink = *static_cast<Memory*>(context)->sink;
  sink.insert(sink.end(), buffer, buffer + count);
}

// Compress and expand share this one buffer; the benchmark calls them one after the other, never
// at once.
alignas(8) uint8_t work_buffer[engine::WorkBufferSize];

Bytes engine_compress(const Bytes& input, engine::CodingMode mode) {
  Bytes out;
  // A quarter more than the input plus 64 bytes, so a stream larger than its input rarely
  // reallocates while timed, e.g. 20 MB of input reserves 25 MB plus 64.
  out.reserve(input.size() + input.size() / 4 + 64);
  Memory memory{&input, 0, &out};
  engine::DictSize dict = 4096;
  // The result code is dropped; report catches a failed run by its round-trip comparison.
  engine::compress_stream(read_memory, write_memory, &memory, work_buffer, mode, dict);
  return out;
}

Bytes engine_expand(const Bytes& stream, std::size_t size_hint) {
  Bytes out;
  out.reserve(size_hint + 8192);
  Memory memory{&stream, 0, &out};
  engine::expand_stream(read_memory, write_memory, &memory, work_buffer);
  return out;
}

Bytes zlib_deflate(const Bytes& input) {
  // compressBound is the largest deflate output for this length, so compress2 has room; size then
  // holds the length written and trims the buffer.
  uLongf size = compressBound(static_cast<uLong>(input.size()));
  Bytes out(size);
  compress2(out.data(), &size, input.data(), static_cast<uLong>(input.size()), 6);
  out.resize(size);
  return out;
}

Bytes zlib_inflate(const Bytes& stream, std::size_t size) {
  // The original length is known, so the output is sized to it; uncompress sets out_size to what
  // it wrote.
  Bytes out(size);
  uLongf out_size = static_cast<uLongf>(size);
  uncompress(out.data(), &out_size, stream.data(), static_cast<uLong>(stream.size()));
  out.resize(out_size);
  return out;
}

// Processor time of one call, in seconds. The machine is shared, so
// processor time is steadier than wall time; each figure is the best of
// several rounds in which all four codecs take turns.
template <typename Run>
double seconds(Run run) {
  timespec start{}, stop{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  run();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &stop);
  // The nanosecond difference may be negative and still gives the right total: from 1.9 s to 2.1 s
  // it is 1 s plus -0.8e9 ns, i.e. 0.2 s.
  return static_cast<double>(stop.tv_sec - start.tv_sec) + static_cast<double>(stop.tv_nsec - start.tv_nsec) * 1e-9;
}

bool report(const char* name, const Bytes& corpus, engine::CodingMode mode, int repeat) {
  // An untimed first pass makes the streams for the round-trip check and for the first expand
  // timings.
  Bytes packed = engine_compress(corpus, mode);
  Bytes deflated = zlib_deflate(corpus);
  bool ok = engine_expand(packed, corpus.size()) == corpus && zlib_inflate(deflated, corpus.size()) == corpus;

  // Every slot starts far above any real time, so the first round always replaces it.
  double best[4] = {1e30, 1e30, 1e30, 1e30};
  for (int round = 0; round < repeat; ++round) {
    // packed and deflated are reassigned each round, so each expand timing decodes the latest
    // stream; expand results are discarded.
    best[0] = std::min(best[0], seconds([&] { packed = engine_compress(corpus, mode); }));
    best[1] = std::min(best[1], seconds([&] { deflated = zlib_deflate(corpus); }));
    best[2] = std::min(best[2], seconds([&] { engine_expand(packed, corpus.size()); }));
    best[3] = std::min(best[3], seconds([&] { zlib_inflate(deflated, corpus.size()); }));
  }
  // Throughput is MB over the best time, e.g. 20,000,000 bytes in 0.5 s gives 40.0 MB/s.
  const double megabytes = static_cast<double>(corpus.size()) / 1e6;  // MB = 10^6 bytes
  double engine_c = megabytes / best[0];
  double zlib_c = megabytes / best[1];
  double engine_x = megabytes / best[2];
  double zlib_x = megabytes / best[3];

  std::printf("%s corpus: %.1f MB, %s coding%s\n", name, corpus.size() / 1e6, mode == engine::Text ? "text" : "binary",
              ok ? "" : "  ROUND TRIP FAILED");
  std::printf("  %-22s %10s %12s %12s\n", "", "size %", "compress", "expand");
  std::printf("  %-22s %9.1f%% %7.1f MB/s %7.1f MB/s\n", "vorlux (dict 4096)", 100.0 * packed.size() / corpus.size(),
              engine_c, engine_x);
  std::printf("  %-22s %9.1f%% %7.1f MB/s %7.1f MB/s\n", "zlib deflate -6", 100.0 * deflated.size() / corpus.size(),
              zlib_c, zlib_x);
  // A ratio above 1 means the engine outruns zlib in that direction.
  std::printf("  %-22s %10s %11.2fx %11.2fx   (targets: >= 1.00x, >= 1.50x)\n", "vorlux / zlib", "", engine_c / zlib_c,
              engine_x / zlib_x);
  return ok;
}

}  // namespace


int main(int argc, char** argv) {
  std::size_t megabytes = 20;
  int repeat = 5;
  std::string only;
  // Arguments are read in pairs; a trailing flag without a value and any unknown flag are passed
  // over.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) megabytes = std::stoul(argv[i + 1]);
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::stoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  // Megabytes are decimal here as in the report: 20 gives 20,000,000 bytes.
  const std::size_t limit = megabytes * 1000 * 1000;
  bool ok = true;
  // Any --only value other than text or binary runs both corpora.
  if (only != "binary") {
    Bytes text = gather("/usr/include", limit, [](const std::filesystem::path& p) {
    auto ext = p.extension().string();
    // Files with no extension are kept as well.
    return ext == ".h" || ext == ".hpp" || ext.empty();
  });
    // report is called before ok is tested, so the second corpus still runs after a failed first
    // one, and the exit status is 1 if any round trip failed.
    ok = report("Text (/usr/include headers)", text, engine::Text, repeat) && ok;
  }
  if (only != "text") {
    Bytes binary = gather("/usr/bin", limit, [](const std::filesystem::path&) { return true; });
    ok = report("Binary (/usr/bin executables)", binary, engine::Binary, repeat) && ok;
  }
  return ok ? 0 : 1;
}
