// The real binary testing (-t) and rescuing (-w) archives it has made from a
// few known files, sound ones and damaged ones: cut off, a volume lost, a
// stream damaged, the tail gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/format.h"
#include "support/process_runner.h"
#include "support/samples.h"

namespace read_test {
namespace {

namespace fs = std::filesystem;

const std::string DamagedLine = "\nBesch\xC3\xA4""digt: ";
const std::string IncompleteLine = "\nUnvollst\xC3\xA4ndig: ";
const std::string GapLine = "\nL\xC3\xBC""cke ab Byte ";
const std::string NoCatalogLine = "Kein brauchbares Inhaltsverzeichnis";
const std::string CatalogDamagedLine = "Inhaltsverzeichnis besch\xC3\xA4""digt";
const std::string DoesNotFitLine = "Archiv unvollst\xC3\xA4ndig oder besch\xC3\xA4""digt";

struct SourceFile {
  std::string name;
  std::string bytes;
};

// Text and binary, compressible and not; every content differs, so that a
// rescued file can be told by its bytes.
std::vector<SourceFile> sources() {
  std::string table;
  for (int i = 0; i < 3000; ++i) table += std::string("\x01\x00\x00", 3) + static_cast<char>(i & 0x3F);
  return {
      {"A.TXT", support::text_of(7000)},
      {"B.BIN", support::noise(6000, 3)},
      {"C.TXT", "Kapitel eins.\r\n" + support::text_of(11000) + "Ende.\r\n"},
      {"D.BIN", table},
      {"E.TXT", "Vorwort\r\n" + support::text_of(5000)},
      {"F.BIN", support::noise(2500, 8)},
  };
}

const std::string* source_named(const std::vector<SourceFile>& files, const std::string& name) {
  for (const SourceFile& f : files) {
    if (f.name == name) return &f.bytes;
  }
  return nullptr;
}

struct StreamPlace {
  std::string name;
  std::size_t offset = 0;  // in the streams of all volumes, one after another
  std::size_t length = 0;
  bool text = false;
};

// The catalog of the last volume `bytes`, as the places of its streams.
std::vector<StreamPlace> stream_places(const std::string& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  archive::ArchiveTrailer trailer;
  if (bytes.size() < archive::TrailerSize ||
      !archive::parse_trailer(data + bytes.size() - archive::TrailerSize, trailer)) {
    ADD_FAILURE() << "no archive";
    return {};
  }
  int64_t catalog_at = archive::catalog_offset(trailer, static_cast<int64_t>(bytes.size()));
  auto catalog = std::make_unique<archive::Catalog>();
  catalog->length = trailer.catalog_length;
  std::copy(data + catalog_at, data + catalog_at + trailer.catalog_length, catalog->bytes);
  std::vector<StreamPlace> places;
  std::size_t position = 0;
  std::size_t offset = 0;
  archive::CatalogEntry entry;
  while (position < catalog->length && archive::read_entry(*catalog, position, entry)) {
    places.push_back({entry.name, offset, entry.stream_length, entry.coding == engine::Text});
    offset += entry.stream_length;
  }
  return places;
}

std::size_t streams_end(const std::vector<StreamPlace>& places) {
  return places.empty() ? 0 : places.back().offset + places.back().length;
}

// The files of a directory by name.
std::map<std::string, std::string> files_in(const support::TempDir& top, const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(top / folder)) {
    std::string name = entry.path().filename().string();
    files[name] = entry.is_directory() ? "<folder>" : top.read(folder + "/" + name);
  }
  return files;
}

// OUT, where the rescues run, empty again for the next case.
void empty_out(const support::TempDir& top) {
  fs::remove_all(top / "OUT");
  fs::create_directories(top / "OUT");
}

// The name a rescue without catalog gives the stream with number `number`.
std::string numbered(int number, bool text) {
  char name[16];
  std::snprintf(name, sizeof name, "%08d.%s", number, text ? "TXT" : "BIN");
  return name;
}

const char* const Dictionaries[] = {"", "-s", "-m"};

// An archive SAVE.VLX of the sources, made in SRC with the dictionary
// option (empty for the largest).
struct Built {
  support::TempDir top;
  std::vector<SourceFile> files = sources();
  std::string archive;  // bytes of SAVE.VLX
  std::vector<StreamPlace> places;

  explicit Built(const std::string& dictionary) {
    for (const SourceFile& f : files) top.write("SRC/" + f.name, f.bytes);
    std::vector<std::string> arguments{"..\\SAVE"};
    if (!dictionary.empty()) arguments.push_back(dictionary);
    support::RunResult created = support::run_vorlux({arguments, "", top / "SRC", -1});
    EXPECT_EQ(created.status, 0) << created.output;
    archive = top.read("SAVE.VLX");
    places = stream_places(archive);
    EXPECT_EQ(places.size(), files.size());
    fs::create_directories(top / "OUT");
  }

  const StreamPlace& place_of(const std::string& name) const {
    for (const StreamPlace& p : places) {
      if (p.name == name) return p;
    }
    ADD_FAILURE() << name;
    return places.front();
  }

  // The sources again as the volume set SET.001, ... on diskettes of
  // `diskette` bytes, with the dictionary option (empty for the largest).
  bool write_set(std::size_t diskette, const std::string& dictionary = "") const {
    std::vector<std::string> arguments{"..\\SET"};
    if (!dictionary.empty()) arguments.push_back(dictionary);
    support::RunResult created = support::run_vorlux({arguments, "", top / "SRC", static_cast<long>(diskette)});
    EXPECT_EQ(created.status, 0) << created.output;
    return created.status == 0;
  }

  // Runs vorlux in OUT with the archive `name` one level up.
  support::RunResult run(const std::string& name, const std::vector<std::string>& options) const {
    std::vector<std::string> arguments{"..\\" + name};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return support::run_vorlux({arguments, "", top / "OUT", -1});
  }
};

// ---- -t ------------------------------------------------------------------

TEST(TestArchive, SoundArchiveEveryEntryCheckedNothingWritten) {
  for (const char* dictionary : Dictionaries) {
    SCOPED_TRACE(dictionary);
    Built built(dictionary);
    support::RunResult result = built.run("SAVE", {"-t"});
    EXPECT_EQ(result.status, 0) << result.output;
    for (const SourceFile& f : built.files) {
      EXPECT_NE(result.output.find("\npr\xC3\xBC""fe " + f.name), std::string::npos) << f.name;
    }
    EXPECT_EQ(result.output.find(DamagedLine), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(DoesNotFitLine), std::string::npos) << result.output;
    EXPECT_TRUE(files_in(built.top, "OUT").empty());
  }
}

// Every kind of damage the stream lengths of the catalog let -t see.
TEST(TestArchive, DamagedStreamIsNamedAndTheOthersPass) {
  struct Case {
    const char* fault;
    void (*damage)(std::string& stream);
  };
  const Case cases[] = {
      {"coding_byte_changed", [](std::string& s) { s[0] = '\x07'; }},
      {"last_bytes_cleared", [](std::string& s) { std::fill(s.end() - 16, s.end(), '\0'); }},
      {"end_marker_bit_changed", [](std::string& s) { s.back() = static_cast<char>(s.back() ^ 0x01); }},
      // A match that reaches before the stream's first byte: the first
      // token made a match at the greatest distance.
      {"first_token_a_match", [](std::string& s) { s[2] = static_cast<char>(s[2] | 0x01); }},
  };
  for (const char* dictionary : Dictionaries) {
    Built built(dictionary);
    for (const Case& c : cases) {
      for (const char* name : {"C.TXT", "D.BIN"}) {
        SCOPED_TRACE(std::string(dictionary) + " " + c.fault + " " + name);
        const StreamPlace& place = built.place_of(name);
        std::string bytes = built.archive;
        std::string stream = bytes.substr(place.offset, place.length);
        c.damage(stream);
        bytes.replace(place.offset, place.length, stream);
        built.top.write("BAD.VLX", bytes);
        support::RunResult result = built.run("BAD", {"-t"});
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find(DamagedLine + name + "\n"), std::string::npos) << result.output;
        for (const SourceFile& f : built.files) {
          if (f.name != name) {
            EXPECT_EQ(result.output.find(DamagedLine + f.name), std::string::npos) << f.name;
          }
        }
        EXPECT_TRUE(files_in(built.top, "OUT").empty());
      }
    }
  }
}

// Lengths in the catalog that run past the streams: the listing is shown,
// then the note; -t names every entry whose stream is not there.
TEST(TestArchive, StreamsShorterThanTheCatalogSays) {
  Built built("");
  const StreamPlace& cut = built.place_of("D.BIN");
  std::string bytes = built.archive;
  bytes.erase(cut.offset + 100, 700);
  built.top.write("SHORT.VLX", bytes);

  support::RunResult listed = built.run("SHORT", {"-i"});
  EXPECT_EQ(listed.status, 1) << listed.output;
  EXPECT_NE(listed.output.find("\nF.BIN"), std::string::npos) << listed.output;
  EXPECT_GT(listed.output.find(DoesNotFitLine), listed.output.find("\nF.BIN")) << listed.output;

  support::RunResult tested = built.run("SHORT", {"-t"});
  EXPECT_EQ(tested.status, 1) << tested.output;
  for (const char* name : {"D.BIN", "E.TXT", "F.BIN"}) {
    EXPECT_NE(tested.output.find(DamagedLine + name), std::string::npos) << name << tested.output;
  }
  EXPECT_EQ(tested.output.find(DamagedLine + "C.TXT"), std::string::npos) << tested.output;

  support::RunResult sound = built.run("SAVE", {"-i"});
  EXPECT_EQ(sound.status, 0) << sound.output;
  EXPECT_EQ(sound.output.find(DoesNotFitLine), std::string::npos) << sound.output;
}

TEST(TestArchive, OpensLikeExtractionWrongPasswordAndNoArchive) {
  Built built("");
  support::TempDir& top = built.top;
  top.write("SRC2/A.TXT", support::text_of(900));
  ASSERT_EQ(support::run_vorlux({{"..\\LOCKED", "-pBirke"}, "", top / "SRC2", -1}).status, 0);
  support::RunResult wrong = built.run("LOCKED", {"-t", "-pEiche"});
  EXPECT_EQ(wrong.status, 2) << wrong.output;
  EXPECT_NE(wrong.output.find("Fehlendes oder falsches Passwort!"), std::string::npos);
  EXPECT_EQ(built.run("LOCKED", {"-t", "-pBirke"}).status, 0);
  top.write("TEXT.VLX", "keine Archivdatei\r\n");
  EXPECT_EQ(built.run("TEXT", {"-t"}).status, 2);
}

// ---- -w with trailer and catalog -------------------------------------------

TEST(RescueArchive, SoundArchiveGivesWhatExtractionGives) {
  for (const char* dictionary : Dictionaries) {
    SCOPED_TRACE(dictionary);
    Built built(dictionary);
    fs::create_directories(built.top / "OUT/E");
    fs::create_directories(built.top / "OUT/W");
    EXPECT_EQ(built.run("SAVE", {"-eE"}).status, 0);
    support::RunResult rescued = built.run("SAVE", {"-w", "-eW"});
    EXPECT_EQ(rescued.status, 0) << rescued.output;
    EXPECT_EQ(rescued.output.find(NoCatalogLine), std::string::npos);
    std::map<std::string, std::string> extracted = files_in(built.top, "OUT/E");
    EXPECT_EQ(extracted.size(), built.files.size());
    EXPECT_TRUE(files_in(built.top, "OUT/W") == extracted);
    // Into the current directory without -e.
    support::RunResult here = built.run("SAVE", {"-w"});
    EXPECT_EQ(here.status, 0) << here.output;
    for (const SourceFile& f : built.files) EXPECT_TRUE(built.top.read("OUT/" + f.name) == f.bytes) << f.name;
  }
}

TEST(RescueArchive, DamagedStreamKeepsWhatWasDecodedAndTheRestComesBack) {
  for (const char* dictionary : Dictionaries) {
    SCOPED_TRACE(dictionary);
    Built built(dictionary);
    const StreamPlace& place = built.place_of("C.TXT");
    std::string bytes = built.archive;
    std::fill(bytes.begin() + static_cast<long>(place.offset + place.length - 16),
              bytes.begin() + static_cast<long>(place.offset + place.length), '\0');
    built.top.write("BAD.VLX", bytes);
    support::RunResult result = built.run("BAD", {"-w"});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(DamagedLine + "C.TXT"), std::string::npos) << result.output;
    for (const SourceFile& f : built.files) {
      std::string got = built.top.read("OUT/" + f.name);
      if (f.name == "C.TXT") {
        EXPECT_TRUE(f.bytes.compare(0, 4000, got, 0, 4000) == 0);
      } else {
        EXPECT_TRUE(got == f.bytes) << f.name;
      }
    }
  }
}

TEST(RescueArchive, WithTrailerThePasswordHolds) {
  Built built("");
  built.top.write("SRC2/A.TXT", support::text_of(900));
  ASSERT_EQ(support::run_vorlux({{"..\\LOCKED", "-pBirke"}, "", built.top / "SRC2", -1}).status, 0);
  support::RunResult wrong = built.run("LOCKED", {"-w"});
  EXPECT_EQ(wrong.status, 2) << wrong.output;
  EXPECT_NE(wrong.output.find("Fehlendes oder falsches Passwort!"), std::string::npos);
  EXPECT_TRUE(files_in(built.top, "OUT").empty());
  // Without a trailer there is nothing to compare with: the password is a
  // tag, not a protection. The catalog before it still names the file.
  std::string bytes = built.top.read("LOCKED.VLX");
  built.top.write("OPEN.VLX", bytes.substr(0, bytes.size() - 10));
  support::RunResult open = built.run("OPEN", {"-w"});
  EXPECT_EQ(open.status, 1) << open.output;
  EXPECT_TRUE(built.top.read("OUT/A.TXT") == support::text_of(900));
}

// The password on every reading command, over a set of volumes: cut to 15
// characters, an umlaut one of them and not its plain letter; a missing or
// other one, and one given for an archive made without, end the run before
// anything is written. -w named by the first volume reads the catalog of
// the last and asks for the password as -e does.
TEST(ReadingWithAPassword, EveryCommandOnAVolumeSetAndOnAnArchiveWithout) {
  support::TempDir top;
  std::map<std::string, std::string> files = {
      {"A.BIN", support::noise(30000, 5)}, {"B.BIN", support::noise(30000, 6)}, {"C.TXT", support::text_of(9000)}};
  for (const auto& [name, bytes] : files) top.write("SRC/" + name, bytes);
  // 21 characters, the third an umlaut: stored are "Grünspan-Eichen".
  const std::string given = "-pGr\xC3\xBCnspan-Eichen-Birke";
  support::RunSpec set{{"..\\SET", given}, "", top / "SRC", -1};
  set.file_size_limit = 40960;
  ASSERT_EQ(support::run_vorlux(set).status, 0);
  ASSERT_TRUE(fs::exists(top / "SET.002"));
  ASSERT_FALSE(fs::exists(top / "SET.003"));
  ASSERT_EQ(support::run_vorlux({{"..\\PLAIN"}, "", top / "SRC", -1}).status, 0);

  struct Case {
    const char* archive;
    std::string password;  // empty: no -p at all
    int status;
  };
  const Case cases[] = {
      {"SET.002", "-pGr\xC3\xBCnspan-Eichen", 0},
      {"SET.002", given, 0},
      {"SET.002", "-pGr\xC3\xBCnspan-EichenXYZ", 0},
      {"SET.002", "-pGrunspan-Eichen", 2},
      {"SET.002", "-pgr\xC3\xBCnspan-Eichen", 2},
      {"SET.002", "-pGr\xC3\xBCnspan-Eiche", 2},
      {"SET.002", "", 2},
      {"PLAIN", "-pBirke", 2},
      {"PLAIN", "-p", 0},
  };
  for (const char* command : {"-i", "-t", "-e", "-w"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.archive + " " + c.password);
      empty_out(top);
      std::vector<std::string> arguments{"..\\" + std::string(c.archive), command};
      if (!c.password.empty()) arguments.push_back(c.password);
      support::RunResult result = support::run_vorlux({arguments, "", top / "OUT", -1});
      EXPECT_EQ(result.status, c.status) << result.output;
      bool refused = result.output.find("Fehlendes oder falsches Passwort!") != std::string::npos;
      EXPECT_EQ(refused, c.status == 2) << result.output;
      bool extracts = std::string(command) == "-e" || std::string(command) == "-w";
      if (c.status == 0 && extracts) {
        EXPECT_TRUE(files_in(top, "OUT") == files) << result.output;
      } else {
        EXPECT_TRUE(files_in(top, "OUT").empty()) << result.output;
      }
    }
  }
  // Named by its first volume, the set is rescued by the catalog of its
  // last: the password holds there too.
  empty_out(top);
  support::RunResult first = support::run_vorlux({{"..\\SET.001", "-w"}, "", top / "OUT", -1});
  EXPECT_EQ(first.status, 2) << first.output;
  EXPECT_TRUE(files_in(top, "OUT").empty());
  first = support::run_vorlux({{"..\\SET.001", "-w", "-pGr\xC3\xBCnspan-Eichen"}, "", top / "OUT", -1});
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_TRUE(files_in(top, "OUT") == files) << first.output;
}

// A changed bit in the trailer's flags. One of the password length moves the
// catalog's place, so that nothing fits: the rescue goes on without the
// catalog, which needs no password (it ended with "Fehlendes oder falsches
// Passwort!", nothing rescued). The one that says the archive spans volumes
// cannot be right for one file whose catalog describes its streams exactly:
// every file comes back under its name (a diskette 001 was asked for, and
// nothing rescued).
TEST(RescueArchive, TrailerFlagBitChangedEveryFileBack) {
  struct Case {
    const char* fault;
    uint8_t bit;
    bool with_catalog;
  };
  const Case cases[] = {{"password_length_bit", 0x08, false}, {"spans_volumes_bit", 0x80, true}};
  Built built("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::string damaged = built.archive;
    damaged[damaged.size() - archive::TrailerSize] ^= static_cast<char>(c.bit);
    built.top.write("FLAG.VLX", damaged);
    empty_out(built.top);
    support::RunResult result = built.run("FLAG", {"-w"});
    EXPECT_EQ(result.output.find("Passwort"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Archivdiskette einlegen"), std::string::npos) << result.output;
    std::map<std::string, std::string> rescued = files_in(built.top, "OUT");
    EXPECT_EQ(rescued.size(), built.files.size());
    if (c.with_catalog) {
      EXPECT_EQ(result.status, 0) << result.output;
      for (const SourceFile& f : built.files) EXPECT_TRUE(rescued[f.name] == f.bytes) << f.name;
    } else {
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_NE(result.output.find(NoCatalogLine), std::string::npos) << result.output;
      int number = 0;
      for (const StreamPlace& p : built.places) {
        std::string name = numbered(++number, p.text);
        EXPECT_TRUE(rescued[name] == *source_named(built.files, p.name)) << name;
      }
    }
  }
}

// ---- -w without a usable catalog -------------------------------------------

// A cut anywhere: every stream that lies wholly before the cut comes back
// byte for byte under its number; the cut one is named incomplete and keeps
// a beginning of its file.
TEST(RescueArchive, TailCutOffEveryCompleteFileBack) {
  for (const char* dictionary : Dictionaries) {
    Built built(dictionary);
    const std::size_t end = streams_end(built.places);
    std::vector<std::size_t> cuts{built.archive.size() - 1, end + 3, end};
    for (const StreamPlace& p : built.places) cuts.push_back(p.offset + p.length / 2);
    cuts.push_back(built.place_of("D.BIN").offset + 3);
    for (std::size_t cut : cuts) {
      SCOPED_TRACE(std::string(dictionary) + " cut at " + std::to_string(cut));
      built.top.write("CUT.VLX", built.archive.substr(0, cut));
      empty_out(built.top);
      support::RunResult result = built.run("CUT", {"-w"});
      EXPECT_EQ(result.status, 1) << result.output;
      // Only the trailer cut: the catalog still names every file.
      bool catalog_whole = cut == built.archive.size() - 1;
      EXPECT_NE(result.output.find(catalog_whole ? CatalogDamagedLine : NoCatalogLine),
                std::string::npos)
          << result.output;
      std::map<std::string, std::string> rescued = files_in(built.top, "OUT");
      int number = 0;
      for (const StreamPlace& p : built.places) {
        if (p.offset >= cut) break;
        ++number;
        std::string name = catalog_whole ? p.name : numbered(number, p.text);
        const std::string& original = *source_named(built.files, p.name);
        if (p.offset + p.length <= cut) {
          EXPECT_TRUE(rescued[name] == original) << name;
          EXPECT_EQ(result.output.find(IncompleteLine + name), std::string::npos) << name;
        } else if (cut - p.offset > 4) {
          EXPECT_NE(result.output.find(IncompleteLine + name), std::string::npos) << result.output;
          EXPECT_LE(rescued[name].size(), original.size());
          EXPECT_TRUE(original.compare(0, rescued[name].size(), rescued[name]) == 0) << name;
        }
      }
      EXPECT_LE(rescued.size(), static_cast<std::size_t>(number));
    }
  }
}

// Incompressible files, as photographs and zip files are, whose streams
// are long runs of literals: inside them header bytes turn up every few
// kilobytes, and a decoder started there falls back into step and comes to
// the same end marker. None of those places is the start of a stream; each
// file comes back whole under its own number.
TEST(RescueArchive, TailCutOffIncompressibleFilesWhole) {
  for (const char* dictionary : Dictionaries) {
    SCOPED_TRACE(dictionary);
    support::TempDir top;
    std::vector<std::string> originals;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      originals.push_back(support::noise(100000, seed));
      top.write("SRC/N" + std::to_string(seed) + ".BIN", originals.back());
    }
    std::vector<std::string> arguments{"..\\SAVE"};
    if (*dictionary) arguments.push_back(dictionary);
    support::RunResult created = support::run_vorlux({arguments, "", top / "SRC", -1});
    ASSERT_EQ(created.status, 0) << created.output;
    std::string archive = top.read("SAVE.VLX");
    top.write("CUT.VLX", archive.substr(0, streams_end(stream_places(archive))));
    fs::create_directories(top / "OUT");
    support::RunResult result = support::run_vorlux({{"..\\CUT", "-w"}, "", top / "OUT", -1});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(result.output.find(DamagedLine), std::string::npos) << result.output;
    std::map<std::string, std::string> rescued = files_in(top, "OUT");
    EXPECT_EQ(rescued.size(), originals.size());
    for (std::size_t i = 0; i < originals.size(); ++i) {
      std::string name = numbered(static_cast<int>(i) + 1, false);
      EXPECT_TRUE(rescued[name] == originals[i]) << name;
    }
  }
}

// Incompressible data also shows, about once in 20 MB, such a place off
// its stream's token boundaries whose decoder never reaches before it and
// falls back into step: the stream of noise(32768, 711) has one 5,504 bytes
// in. A sound stream that begins and ends where the catalog puts one is
// that stream, whole; it came back in two pieces, the first named damaged
// (and the search inside took hours on a stream of gigabytes). The catalog
// gives names when only the trailer is cut, and places when bytes of the
// stream behind are lost.
TEST(RescueArchive, IncompressibleStreamWhereTheCatalogPutsItStaysWhole) {
  const std::string noise = support::noise(32768, 711);
  struct Case {
    const char* damage;
    bool names;
  };
  for (const Case& c : {Case{"trailer cut", true}, Case{"bytes lost behind", false}}) {
    SCOPED_TRACE(c.damage);
    support::TempDir top;
    top.write("SRC/N.BIN", noise);
    top.write("SRC/T.TXT", support::text_of(9000));
    support::RunResult created = support::run_vorlux({{"..\\SAVE", "N.BIN", "T.TXT"}, "", top / "SRC", -1});
    ASSERT_EQ(created.status, 0) << created.output;
    std::string archive = top.read("SAVE.VLX");
    std::vector<StreamPlace> places = stream_places(archive);
    ASSERT_EQ(places.size(), 2u);
    if (c.names) {
      archive.pop_back();
    } else {
      archive.erase(places[1].offset + places[1].length / 2, 5);
    }
    top.write("CUT.VLX", archive);
    fs::create_directories(top / "OUT");
    support::RunResult result = support::run_vorlux({{"..\\CUT", "-w"}, "", top / "OUT", -1});
    EXPECT_EQ(result.status, 1) << result.output;
    std::string name = c.names ? "N.BIN" : numbered(1, false);
    EXPECT_EQ(result.output.find(DamagedLine + name), std::string::npos) << result.output;
    std::map<std::string, std::string> rescued = files_in(top, "OUT");
    EXPECT_TRUE(rescued[name] == noise) << result.output;
    EXPECT_EQ(rescued.size(), 2u) << result.output;
  }
}

// A stream whose header is damaged, and the one behind it cut off (a
// download cut short, a lost last volume): no sound stream follows the
// damage, and the cut one was passed over with it as one gap. It begins
// right behind the damaged stream's end marker: what it holds comes back,
// named incomplete, beside every whole file before the damage.
TEST(RescueArchive, DamagedStreamThenTheCutOneKeepsWhatItHolds) {
  Built built("");
  for (std::size_t damaged = 0; damaged + 1 < built.places.size(); ++damaged) {
    const StreamPlace& cut = built.places[damaged + 1];
    if (cut.length < 200) continue;
    SCOPED_TRACE(built.places[damaged].name + " damaged, " + cut.name + " cut");
    std::string bytes = built.archive.substr(0, cut.offset + cut.length / 2);
    bytes[built.places[damaged].offset] = '\x07';
    built.top.write("CUT.VLX", bytes);
    empty_out(built.top);
    support::RunResult result = built.run("CUT", {"-w"});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(IncompleteLine), std::string::npos) << result.output;
    std::map<std::string, std::string> rescued = files_in(built.top, "OUT");
    const std::string& original = *source_named(built.files, cut.name);
    bool kept = false;
    for (const auto& [name, got] : rescued) kept = kept || (got.size() >= 100 && original.compare(0, got.size(), got) == 0);
    EXPECT_TRUE(kept) << result.output;
    for (std::size_t i = 0; i < damaged; ++i) {
      EXPECT_TRUE(rescued[numbered(static_cast<int>(i) + 1, built.places[i].text)] ==
                  *source_named(built.files, built.places[i].name))
          << built.places[i].name;
    }
  }
}

// A three-volume set whose last volume is lost: named by its first or its
// second volume, every file that lies wholly in the two comes back, and no
// diskette is asked for.
TEST(RescueArchive, ThreeVolumesLastOneMissing) {
  for (const char* dictionary : Dictionaries) {
    SCOPED_TRACE(dictionary);
    Built one(dictionary);
    support::TempDir& top = one.top;
    const std::vector<SourceFile>& files = one.files;
    // Diskettes that take two fifths of the archive each: three volumes.
    ASSERT_TRUE(one.write_set(one.archive.size() * 2 / 5 + 1, dictionary));
    ASSERT_TRUE(fs::exists(top / "SET.003"));
    ASSERT_FALSE(fs::exists(top / "SET.004"));
    std::vector<StreamPlace> places = stream_places(top.read("SET.003"));
    std::size_t present = fs::file_size(top / "SET.001") + fs::file_size(top / "SET.002");
    fs::remove(top / "SET.003");

    for (const char* named : {"SET.001", "SET.002"}) {
      SCOPED_TRACE(named);
      empty_out(top);
      support::RunResult result = support::run_vorlux({{std::string("..\\") + named, "-w"}, "", top / "OUT", -1});
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_EQ(result.output.find("Archivdiskette einlegen"), std::string::npos) << result.output;
      std::map<std::string, std::string> rescued = files_in(top, "OUT");
      int number = 0;
      int whole = 0;
      for (const StreamPlace& p : places) {
        if (p.offset >= present) break;
        ++number;
        if (p.offset + p.length > present) continue;
        ++whole;
        EXPECT_TRUE(rescued[numbered(number, p.text)] == *source_named(files, p.name)) << p.name;
      }
      EXPECT_GE(whole, 2);
    }
  }
}

// A changed bit in the trailer's catalog length puts the catalog inside the
// streams: its lengths fit nothing, and the streams that lie behind that
// place are still all there. A stream never runs into the catalog, so the
// one that does shows the trailer wrong: every file comes back whole under
// its number, and the real tail is named as a gap.
TEST(RescueArchive, CatalogLengthBitChangedEveryFileBack) {
  Built built("");
  const std::size_t end = streams_end(built.places);
  const std::size_t length_at = built.archive.size() - archive::TrailerSize + 2;
  const unsigned length = static_cast<unsigned char>(built.archive[length_at]) |
                          static_cast<unsigned char>(built.archive[length_at + 1]) << 8;
  int tried = 0;
  for (unsigned bit = 3; bit < 16; ++bit) {
    // Bits that move the catalog's place back into the streams.
    if ((length >> bit & 1) != 0 || (1u << bit) >= end) continue;
    SCOPED_TRACE("bit " + std::to_string(bit));
    ++tried;
    std::string damaged = built.archive;
    damaged[length_at + bit / 8] = static_cast<char>(damaged[length_at + bit / 8] ^ (1 << bit % 8));
    built.top.write("BIT.VLX", damaged);
    empty_out(built.top);
    support::RunResult result = built.run("BIT", {"-w"});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(NoCatalogLine), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(DamagedLine), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(IncompleteLine), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(GapLine + std::to_string(end) + " in BIT.VLX: " +
                                 std::to_string(built.archive.size() - end) + " Bytes"),
              std::string::npos)
        << result.output;
    std::map<std::string, std::string> rescued = files_in(built.top, "OUT");
    EXPECT_EQ(rescued.size(), built.places.size());
    int number = 0;
    for (const StreamPlace& p : built.places) {
      std::string name = numbered(++number, p.text);
      EXPECT_TRUE(rescued[name] == *source_named(built.files, p.name)) << name;
    }
  }
  EXPECT_GE(tried, 4);
}

// A three-volume set whose first volume is lost, named by its last volume
// as for every other reading: the second volume is read too, and every file
// that begins in the two comes back whole; the bytes before the first of
// them are named as a gap. (The second volume was passed over without a
// word, and nothing came back.)
TEST(RescueArchive, ThreeVolumesFirstOneMissing) {
  Built one("");
  support::TempDir& top = one.top;
  ASSERT_TRUE(one.write_set(one.archive.size() * 2 / 5 + 1));
  ASSERT_TRUE(fs::exists(top / "SET.003"));
  std::vector<StreamPlace> places = stream_places(top.read("SET.003"));
  std::size_t lost = fs::file_size(top / "SET.001");
  fs::remove(top / "SET.001");

  support::RunResult result = support::run_vorlux({{"..\\SET.003", "-w"}, "", top / "OUT", -1});
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_EQ(result.output.find("Archivdiskette einlegen"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find(GapLine + "0 in SET.002: "), std::string::npos) << result.output;
  std::map<std::string, std::string> rescued = files_in(top, "OUT");
  std::set<std::string> contents;
  for (const auto& [name, bytes] : rescued) contents.insert(bytes);
  int whole = 0;
  for (const StreamPlace& p : places) {
    if (p.offset < lost) continue;
    ++whole;
    EXPECT_EQ(contents.count(*source_named(one.files, p.name)), 1u) << p.name;
  }
  EXPECT_GE(whole, 2);
  EXPECT_EQ(rescued.size(), static_cast<std::size_t>(whole));
}

// A set of five or six volumes whose second or third is lost (a diskette
// that could not be read), named by its last volume: the lost one is named,
// and every file that lies wholly before it or begins behind it comes back
// whole. (The volumes behind the loss were passed over without a word.)
TEST(RescueArchive, MiddleVolumeMissingTheFilesBehindItComeBack) {
  for (const char* lost_volume : {"SET.002", "SET.003"}) {
    SCOPED_TRACE(lost_volume);
    Built one("");
    support::TempDir& top = one.top;
    ASSERT_TRUE(one.write_set(one.archive.size() / 5 + 1));
    std::string last = fs::exists(top / "SET.006") ? "SET.006" : "SET.005";
    ASSERT_TRUE(fs::exists(top / last));
    std::vector<StreamPlace> places = stream_places(top.read(last));
    std::size_t lost_from = fs::file_size(top / "SET.001");
    if (std::string(lost_volume) == "SET.003") lost_from += fs::file_size(top / "SET.002");
    std::size_t lost_to = lost_from + fs::file_size(top / lost_volume);
    fs::remove(top / lost_volume);

    support::RunResult result = support::run_vorlux({{"..\\" + last, "-w"}, "", top / "OUT", -1});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("\n\xC3\x9C""bergangen (nicht gefunden): " + std::string(lost_volume) + "\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("Archivdiskette einlegen"), std::string::npos) << result.output;
    std::set<std::string> contents;
    for (const auto& [name, bytes] : files_in(top, "OUT")) contents.insert(bytes);
    int behind = 0;
    for (const StreamPlace& p : places) {
      if (p.offset + p.length <= lost_from || p.offset >= lost_to) {
        behind += p.offset >= lost_to;
        EXPECT_EQ(contents.count(*source_named(one.files, p.name)), 1u) << p.name;
      }
    }
    EXPECT_GE(behind, 2);
  }
}

// A whole set named by an earlier volume: the catalog at the end of the
// last one is used, and every file comes back under its own name (it was
// rescued under numbers). Volumes of an earlier, larger backup behind it
// under the same name (copied back from its diskettes) are no part of it.
TEST(RescueArchive, SetNamedByAnEarlierVolumeUsesTheCatalogOfItsLast) {
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "SET.004 and on from an earlier set" : "the set alone");
    Built one("");
    support::TempDir& top = one.top;
    long diskette = static_cast<long>(one.archive.size() * 2 / 5 + 1);
    ASSERT_TRUE(one.write_set(static_cast<std::size_t>(diskette)));
    ASSERT_TRUE(fs::exists(top / "SET.003"));
    ASSERT_FALSE(fs::exists(top / "SET.004"));
    if (stale) {
      support::RunResult earlier = support::run_vorlux({{"..\\OLD"}, "", top / "SRC", diskette / 3});
      ASSERT_EQ(earlier.status, 0) << earlier.output;
      for (const char* number : {"004", "005", "006"}) {
        ASSERT_TRUE(fs::exists(top / "OLD." + number));
        fs::copy_file(top / "OLD." + number, top / "SET." + number);
      }
    }

    for (const char* named : {"SET.001", "SET.002"}) {
      SCOPED_TRACE(named);
      empty_out(top);
      support::RunResult result = support::run_vorlux({{"..\\" + std::string(named), "-w"}, "", top / "OUT", -1});
      EXPECT_EQ(result.status, 0) << result.output;
      EXPECT_EQ(result.output.find("Kein brauchbares Inhaltsverzeichnis"), std::string::npos) << result.output;
      std::map<std::string, std::string> expected;
      for (const SourceFile& f : one.files) expected[f.name] = f.bytes;
      EXPECT_TRUE(files_in(top, "OUT") == expected) << result.output;
    }
  }
}

// Bytes lost inside a stream, from a single archive or with the end of a
// middle volume: a text stream may decode on soundly behind the loss. The
// catalog is still there, and a rescued file that is not its original is
// named; a stream the loss did not touch comes back whole.
TEST(RescueArchive, BytesLostInsideAStreamAreNamed) {
  std::string numbers;
  for (int i = 0; i < 40000; ++i) numbers += std::to_string(i * 7919 % 100003) + "\r\n";
  const std::vector<SourceFile> files{{"A.TXT", support::text_of(3000)}, {"N.TXT", numbers}};
  for (bool volumes : {false, true}) {
    SCOPED_TRACE(volumes ? "SET.002 cut to half its size" : "bytes cut out of SAVE.VLX");
    support::TempDir top;
    for (const SourceFile& f : files) top.write("SRC/" + f.name, f.bytes);
    support::RunResult whole = support::run_vorlux({{"..\\SAVE"}, "", top / "SRC", -1});
    ASSERT_EQ(whole.status, 0) << whole.output;
    std::string archive = top.read("SAVE.VLX");
    std::string named = "SAVE.VLX";
    if (volumes) {
      long diskette = static_cast<long>(archive.size() * 2 / 5 + 1);
      support::RunResult created = support::run_vorlux({{"..\\SET"}, "", top / "SRC", diskette});
      ASSERT_EQ(created.status, 0) << created.output;
      ASSERT_TRUE(fs::exists(top / "SET.003"));
      fs::resize_file(top / "SET.002", fs::file_size(top / "SET.002") / 2);
      named = "SET.003";
    } else {
      archive.erase(archive.size() / 2, 5000);
      top.write("SAVE.VLX", archive);
    }
    fs::create_directories(top / "OUT");
    support::RunResult result = support::run_vorlux({{"..\\" + named, "-w"}, "", top / "OUT", -1});
    EXPECT_EQ(result.status, 1) << result.output;
    std::map<std::string, std::string> rescued = files_in(top, "OUT");
    EXPECT_TRUE(rescued[numbered(1, true)] == files[0].bytes) << result.output;
    for (const auto& [name, content] : rescued) {
      if (content == files[0].bytes || content == files[1].bytes) continue;
      EXPECT_TRUE(result.output.find(DamagedLine + name) != std::string::npos ||
                  result.output.find(IncompleteLine + name) != std::string::npos)
          << name << " is not its original and not named:" << result.output;
    }
  }
}

// A damaged stream in the middle of an archive without its tail: every
// stream after it comes back; the damage is named.
TEST(RescueArchive, DamagedStreamWithoutCatalogEveryLaterStreamBack) {
  struct Case {
    const char* fault;
    void (*damage)(std::string& stream);
    // What is named: the gap where the next stream was searched, the
    // damaged stream, or nothing (bytes that still decode into a sound
    // stream of their own: the format has no checksum).
    const char* named;
  };
  const Case cases[] = {
      {"header_destroyed", [](std::string& s) { s[0] = '\x07'; s[1] = '\x09'; }, "gap"},
      {"last_bytes_cleared", [](std::string& s) { std::fill(s.end() - 16, s.end(), '\0'); }, "damaged"},
      {"middle_overwritten",
       [](std::string& s) { std::fill(s.begin() + 20, s.begin() + static_cast<long>(std::min<std::size_t>(s.size() - 8, 120)), '\xFF'); },
       ""},
      {"first_token_a_match", [](std::string& s) { s[2] = static_cast<char>(s[2] | 0x01); }, "gap"},
  };
  for (const char* dictionary : Dictionaries) {
    Built built(dictionary);
    const std::size_t end = streams_end(built.places);
    for (const Case& c : cases) {
      for (std::size_t damaged : {1u, 2u, 3u}) {
        const StreamPlace& place = built.places[damaged];
        SCOPED_TRACE(std::string(dictionary) + " " + c.fault + " " + place.name);
        std::string bytes = built.archive.substr(0, end);
        std::string stream = bytes.substr(place.offset, place.length);
        c.damage(stream);
        bytes.replace(place.offset, place.length, stream);
        built.top.write("BAD.VLX", bytes);
        empty_out(built.top);
        support::RunResult result = built.run("BAD", {"-w"});
        EXPECT_EQ(result.status, 1) << result.output;
        std::map<std::string, std::string> rescued = files_in(built.top, "OUT");
        std::set<std::string> contents;
        for (const auto& [name, content] : rescued) contents.insert(content);
        for (std::size_t i = 0; i < built.places.size(); ++i) {
          if (i == damaged) continue;
          EXPECT_TRUE(contents.count(*source_named(built.files, built.places[i].name))) << built.places[i].name;
        }
        if (std::string(c.named) == "gap") {
          EXPECT_NE(result.output.find(GapLine), std::string::npos) << result.output;
        } else if (std::string(c.named) == "damaged") {
          EXPECT_NE(result.output.find(DamagedLine), std::string::npos) << result.output;
        }
      }
    }
  }
}

// Nothing is written outside the target, and the target is made when it is
// not there.
// A whole archive with bytes behind it, as transfer programs and copies of
// whole clusters leave it: -t and -e find no trailer at the end, -w finds
// the catalog before the padding, so every file comes back under its name,
// and names the padding.
TEST(RescueArchive, PaddingBehindTheArchiveEveryFileBackUnderItsName) {
  Built built("");
  const std::size_t size = built.archive.size();
  struct Padding {
    const char* what;
    std::string bytes;
  };
  const Padding paddings[] = {
      {"Ctrl-Z to the next 128 bytes", std::string(128 - size % 128, '\x1A')},
      {"zeros to the next 4,096 bytes", std::string(4096 - size % 4096, '\0')},
      {"a QK within the padding", std::string("\x05\x00\x10\x00QK ") + std::string(1000, '\0')},
      // More zeros than the search window: the catalog was taken for lost.
      {"zeros filling a 1.44 MB diskette image", std::string(1474560 - size, '\0')},
  };
  for (const Padding& padding : paddings) {
    SCOPED_TRACE(padding.what);
    built.top.write("PAD.VLX", built.archive + padding.bytes);
    support::RunResult tested = built.run("PAD", {"-t"});
    EXPECT_EQ(tested.status, 2) << tested.output;
    EXPECT_NE(tested.output.find("Archiv wurde nicht mit 'Vorlux' erstellt"), std::string::npos);

    empty_out(built.top);
    support::RunResult rescued = built.run("PAD", {"-w"});
    EXPECT_EQ(rescued.status, 1) << rescued.output;
    EXPECT_EQ(rescued.output.find(NoCatalogLine), std::string::npos) << rescued.output;
    EXPECT_NE(rescued.output.find(GapLine + std::to_string(size) + " in PAD.VLX: " +
                                  std::to_string(padding.bytes.size()) + " Bytes \xC3\xBC""bersprungen"),
              std::string::npos)
        << rescued.output;
    std::map<std::string, std::string> out = files_in(built.top, "OUT");
    EXPECT_EQ(out.size(), built.files.size());
    for (const SourceFile& f : built.files) EXPECT_TRUE(out[f.name] == f.bytes) << f.name;
  }
  // The padding takes nothing from the password check.
  built.top.write("SRC2/A.TXT", support::text_of(900));
  ASSERT_EQ(support::run_vorlux({{"..\\LOCKED", "-pBirke"}, "", built.top / "SRC2", -1}).status, 0);
  built.top.write("LOCKPAD.VLX", built.top.read("LOCKED.VLX") + std::string(100, '\x1A'));
  empty_out(built.top);
  support::RunResult wrong = built.run("LOCKPAD", {"-w"});
  EXPECT_EQ(wrong.status, 2) << wrong.output;
  EXPECT_NE(wrong.output.find("Fehlendes oder falsches Passwort!"), std::string::npos);
  EXPECT_TRUE(files_in(built.top, "OUT").empty());
  support::RunResult right = built.run("LOCKPAD", {"-w", "-pBirke"});
  EXPECT_EQ(right.status, 1) << right.output;
  EXPECT_TRUE(built.top.read("OUT/A.TXT") == support::text_of(900));
}

// A changed bit in the catalog that leaves a name or a stored directory
// no file or folder can have: extraction passes the entry over, the rescue
// keeps its contents under the number it has in the archive.
TEST(RescueArchive, UnusableNameOrDirectoryKeptUnderItsNumber) {
  const std::string KeptLine = "\nGerettet als ";
  {
    SCOPED_TRACE("name");
    Built built("");
    std::string bytes = built.archive;
    std::size_t at = bytes.find("B.BIN", streams_end(built.places));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 1] = '\x01';
    built.top.write("BAD.VLX", bytes);
    fs::create_directories(built.top / "OUT/E");
    fs::create_directories(built.top / "OUT/W");
    support::RunResult extracted = built.run("BAD", {"-eE"});
    EXPECT_EQ(extracted.status, 1) << extracted.output;
    EXPECT_NE(extracted.output.find("(ung\xC3\xBCltiger Name): B?BIN"), std::string::npos) << extracted.output;
    EXPECT_EQ(files_in(built.top, "OUT/E").size(), built.files.size() - 1);

    support::RunResult rescued = built.run("BAD", {"-w", "-eW"});
    EXPECT_EQ(rescued.status, 1) << rescued.output;
    EXPECT_NE(rescued.output.find(KeptLine + "00000002.BIN (ung\xC3\xBCltiger Name): B?BIN"), std::string::npos)
        << rescued.output;
    std::map<std::string, std::string> out = files_in(built.top, "OUT/W");
    EXPECT_EQ(out.size(), built.files.size());
    for (const SourceFile& f : built.files) {
      EXPECT_TRUE(out[f.name == "B.BIN" ? "00000002.BIN" : f.name] == f.bytes) << f.name;
    }
  }
  {
    SCOPED_TRACE("directory");
    support::TempDir top;
    top.write("SRC/A.TXT", support::text_of(3000));
    top.write("SRC/SUB/B.TXT", support::text_of(4000));
    top.write("SRC/SUB/C.BIN", support::noise(2000, 5));
    top.write("SRC/Z.TXT", "Ende.\r\n");
    ASSERT_EQ(support::run_vorlux({{"..\\SAVE", "-r", "-v"}, "", top / "SRC", -1}).status, 0);
    std::string bytes = top.read("SAVE.VLX");
    std::size_t at = bytes.rfind("SUB\\");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 1] = '\x01';
    top.write("BAD.VLX", bytes);
    fs::create_directories(top / "OUT");
    support::RunResult rescued = support::run_vorlux({{"..\\BAD", "-w"}, "", top / "OUT", -1});
    EXPECT_EQ(rescued.status, 1) << rescued.output;
    EXPECT_NE(rescued.output.find("(ung\xC3\xBCltiges Verzeichnis): "), std::string::npos) << rescued.output;
    // The entries in the damaged directory come next after A.TXT or after
    // the listing order puts them; their numbers tell which is which.
    std::map<std::string, std::string> out = files_in(top, "OUT");
    std::size_t kept = 0;
    for (const auto& [name, content] : out) {
      if (name.size() == 12 && name.compare(0, 5, "00000") == 0) {
        ++kept;
        EXPECT_TRUE(content == top.read("SRC/SUB/B.TXT") || content == top.read("SRC/SUB/C.BIN")) << name;
      }
    }
    EXPECT_EQ(kept, 2u) << rescued.output;
    EXPECT_EQ(std::count(rescued.output.begin(), rescued.output.end(), '\x01'), 0);
  }
}

// A catalog record as the damage in the tests below finds it.
struct CatalogRecord {
  std::size_t at = 0;     // in the catalog: the directory record, else the entry
  std::string directory;  // stored before the entry (with -v)
  archive::CatalogEntry entry;
};

// The records of the catalog that ends the archive (or last volume)
// `bytes`, and where that catalog begins.
std::vector<CatalogRecord> catalog_records(const std::string& bytes, bool directories, std::size_t& catalog_at) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  archive::ArchiveTrailer trailer;
  std::vector<CatalogRecord> records;
  if (!archive::parse_trailer(data + bytes.size() - archive::TrailerSize, trailer)) {
    ADD_FAILURE() << "no archive";
    return records;
  }
  catalog_at = static_cast<std::size_t>(archive::catalog_offset(trailer, static_cast<int64_t>(bytes.size())));
  auto catalog = std::make_unique<archive::Catalog>();
  catalog->length = trailer.catalog_length;
  std::copy(data + catalog_at, data + catalog_at + trailer.catalog_length, catalog->bytes);
  std::size_t position = 0;
  std::string directory;
  while (position < catalog->length) {
    CatalogRecord record;
    record.at = position;
    uint8_t suffix = 0;
    if (directories && !archive::read_directory_record(*catalog, position, directory, suffix, 200)) break;
    record.directory = directory;
    if (!archive::read_entry(*catalog, position, record.entry)) break;
    records.push_back(record);
  }
  EXPECT_EQ(position, catalog->length);
  return records;
}

// Where a stored directory ("C:\TMP\SRC\SUB\") is made below the current
// one ("TMP/SRC/SUB/").
std::string below_current(std::string stored) {
  if (stored.size() >= 2 && stored[1] == ':') stored.erase(0, 2);
  while (!stored.empty() && stored.front() == '\\') stored.erase(0, 1);
  std::replace(stored.begin(), stored.end(), '\\', '/');
  return stored;
}

// The names in a folder.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Four files, two of them in SUB.
std::map<std::string, std::string> tree_files() {
  return {
      {"A.TXT", support::text_of(5000)},
      {"SUB/B.BIN", support::noise(3000, 3)},
      {"SUB/C.TXT", "Kapitel eins.\r\n" + support::text_of(4000)},
      {"D.BIN", support::noise(2000, 8)},
  };
}

// Writes `files` into SRC and archives them from there as SAVE with -r,
// with -v when `directories`, the password option when not empty, on
// volumes of `diskette` bytes when not -1. The run's exit status.
int archive_tree(const support::TempDir& top, const std::map<std::string, std::string>& files, bool directories,
                 const std::string& password, long diskette) {
  for (const auto& [name, bytes] : files) top.write("SRC/" + name, bytes);
  std::vector<std::string> arguments{"..\\SAVE", "-r"};
  if (directories) arguments.push_back("-v");
  if (!password.empty()) arguments.push_back(password);
  return support::run_vorlux({arguments, "", top / "SRC", diskette}).status;
}

// A catalog damaged part way: the entries before the damage still name
// their streams, which come back under those names (and with -v in their
// stored directories, below the current one); the streams of the damaged
// entry and behind it come back under their numbers in the current
// directory, as with no catalog at all.
TEST(RescueArchive, CatalogDamagedPartWayNamesTheFilesBeforeTheDamage) {
  struct Case {
    const char* fault;
    bool directories;
    std::size_t damaged;  // the first entry the damage reaches, from 0
    bool bad_directory = false;  // SUB\ stored with a control character
  };
  const Case cases[] = {
      // A block of the catalog read back as zeros: entries with no stream.
      {"zeroed", false, 2},
      {"zeroed_with_directories", true, 2},
      // The last entry's name length grown: the record runs past the
      // catalog's end.
      {"runs_past_the_end", false, 3},
      {"runs_past_the_end_with_directories", true, 3},
      // A stored directory that cannot be made keeps its files in the
      // current directory under their numbers, as extraction with -w does.
      {"bad_directory_then_runs_past_the_end", true, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    support::TempDir top;
    const std::map<std::string, std::string> files = tree_files();
    ASSERT_EQ(archive_tree(top, files, c.directories, "", -1), 0);
    std::string bytes = top.read("SAVE.VLX");
    std::size_t catalog_at = 0;
    std::vector<CatalogRecord> records = catalog_records(bytes, c.directories, catalog_at);
    ASSERT_EQ(records.size(), files.size());
    std::size_t damage_at = catalog_at + records[c.damaged].at;
    if (c.fault == std::string_view("zeroed") || c.fault == std::string_view("zeroed_with_directories")) {
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(damage_at),
                bytes.end() - static_cast<std::ptrdiff_t>(archive::TrailerSize), '\0');
    } else {
      std::size_t head = damage_at + (c.directories ? 2 + static_cast<uint8_t>(bytes[damage_at + 1]) : 0);
      bytes[head] = static_cast<char>(bytes[head] | 0x0F);
    }
    if (c.bad_directory) {
      std::size_t sub = bytes.find("SUB\\", catalog_at);
      ASSERT_NE(sub, std::string::npos);
      bytes[sub + 1] = '\x01';
    }
    top.write("SAVE.VLX", bytes);
    fs::create_directories(top / "OUT");
    std::set<std::string> around = names_in(top.path());

    support::RunResult rescued = support::run_vorlux({{"..\\SAVE", "-w"}, "", top / "OUT", -1});
    EXPECT_EQ(rescued.status, 1) << rescued.output;
    EXPECT_NE(rescued.output.find(CatalogDamagedLine), std::string::npos) << rescued.output;
    EXPECT_EQ(rescued.output.find(DamagedLine), std::string::npos) << rescued.output;
    EXPECT_TRUE(names_in(top.path()) == around);
    std::set<std::string> in_out;
    std::size_t kept_under_number = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const CatalogRecord& record = records[i];
      std::string source;
      for (const auto& [name, content] : files) {
        if (name.substr(name.rfind('/') + 1) == record.entry.name) source = content;
      }
      std::string path;
      bool in_sub = record.directory.find("SUB\\") != std::string::npos;
      if (i >= c.damaged || (c.bad_directory && in_sub)) {
        kept_under_number += i < c.damaged;
        path = numbered(static_cast<int>(i + 1), record.entry.coding == engine::Text);
      } else {
        path = below_current(record.directory) + record.entry.name;
      }
      SCOPED_TRACE(path);
      ASSERT_TRUE(fs::is_regular_file(fs::path(top / "OUT") / path)) << rescued.output;
      EXPECT_TRUE(top.read("OUT/" + path) == source);
      in_out.insert(path.substr(0, path.find('/')));
    }
    // Nothing else was made in OUT.
    EXPECT_TRUE(names_in(top / "OUT") == in_out) << rescued.output;
    std::size_t kept_lines = 0;
    for (std::size_t at = rescued.output.find("\nGerettet als 0000000"); at != std::string::npos;
         at = rescued.output.find("\nGerettet als 0000000", at + 1)) {
      ++kept_lines;
    }
    EXPECT_EQ(kept_lines, kept_under_number) << rescued.output;
    EXPECT_EQ(kept_under_number > 0, c.bad_directory);
  }
}

// A tail cut short, as a copy that lost its last bytes or a last sector
// that could not be read leaves it: no trailer says where the catalog
// begins, but the entries it still holds whole name their files, with -v
// in their stored directories. The password cannot be compared and is not
// asked for, as for the contents. The rest come back under their numbers.
TEST(RescueArchive, TailCutShortNamesTheFilesItsCatalogStillHolds) {
  struct Case {
    const char* fault;
    bool directories;
    const char* password;  // empty: none
    long diskette;         // volume size; -1: one file
    int whole;             // entries the cut leaves whole; -1: all, the cut `cut` bytes from the end
    std::size_t cut = 0;
  };
  const Case cases[] = {
      {"trailer_lost_its_last_byte", false, "", -1, -1, 1},
      {"trailer_gone_with_directories", true, "", -1, -1, 7},
      {"trailer_cut_behind_a_password", false, "-pGeheim", -1, -1, 3},
      {"catalog_cut_in_its_third_entry", false, "", -1, 2},
      {"catalog_cut_in_its_second_entry_with_directories", true, "", -1, 1},
      {"last_volume_cut_in_its_catalog", true, "", 4000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    support::TempDir top;
    const std::map<std::string, std::string> files = tree_files();
    ASSERT_EQ(archive_tree(top, files, c.directories, c.password, c.diskette), 0);
    std::string last = c.diskette > 0 ? "SAVE.001" : "SAVE.VLX";
    for (char v = '2'; c.diskette > 0 && fs::exists(top / (std::string("SAVE.00") + v)); ++v) {
      last = std::string("SAVE.00") + v;
    }
    ASSERT_NE(last, "SAVE.001");
    std::string bytes = top.read(last);
    std::size_t catalog_at = 0;
    std::vector<CatalogRecord> records = catalog_records(bytes, c.directories, catalog_at);
    ASSERT_EQ(records.size(), files.size());
    std::size_t keep = c.whole < 0 ? bytes.size() - c.cut : catalog_at + records[static_cast<std::size_t>(c.whole)].at + 3;
    top.write(last, bytes.substr(0, keep));
    fs::create_directories(top / "OUT");
    std::set<std::string> around = names_in(top.path());

    support::RunResult rescued = support::run_vorlux({{"..\\" + last, "-w"}, "", top / "OUT", -1});
    EXPECT_EQ(rescued.status, 1) << rescued.output;
    EXPECT_NE(rescued.output.find(CatalogDamagedLine), std::string::npos) << rescued.output;
    EXPECT_EQ(rescued.output.find(DamagedLine), std::string::npos) << rescued.output;
    EXPECT_EQ(rescued.output.find("Passwort"), std::string::npos) << rescued.output;
    EXPECT_TRUE(names_in(top.path()) == around);
    std::set<std::string> in_out;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const CatalogRecord& record = records[i];
      std::string source;
      for (const auto& [name, content] : files) {
        if (name.substr(name.rfind('/') + 1) == record.entry.name) source = content;
      }
      std::string path = c.whole >= 0 && i >= static_cast<std::size_t>(c.whole)
                             ? numbered(static_cast<int>(i + 1), record.entry.coding == engine::Text)
                             : below_current(record.directory) + record.entry.name;
      SCOPED_TRACE(path);
      ASSERT_TRUE(fs::is_regular_file(fs::path(top / "OUT") / path)) << rescued.output;
      EXPECT_TRUE(top.read("OUT/" + path) == source);
      in_out.insert(path.substr(0, path.find('/')));
    }
    EXPECT_TRUE(names_in(top / "OUT") == in_out) << rescued.output;
  }
}

TEST(RescueArchive, IntoTheTargetOnly) {
  Built built("");
  built.top.write("CUT.VLX", built.archive.substr(0, streams_end(built.places) - 5));
  support::RunResult result = built.run("CUT", {"-w", "-eNEU\\TIEF"});
  EXPECT_EQ(result.status, 1) << result.output;
  std::map<std::string, std::string> out = files_in(built.top, "OUT");
  ASSERT_EQ(out.size(), 1u);  // the folder NEU
  EXPECT_EQ(files_in(built.top, "OUT/NEU/TIEF").size(), built.files.size());
}

}  // namespace
}  // namespace read_test
