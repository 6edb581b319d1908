/*
 * Tests the staging helpers: extracting zip, tar.gz and tar.zst archives, enclosed_relative_path,
 * find_install_root, copy_dir_recursive and strip_stdlib. Sandbox keeps the archive in "in" beside
 * an empty "dest" inside a temporary folder, and strays() reports anything else that appears at
 * that level, so any entry that leaves the destination shows up. Archives come from
 * archive_builder, or from fixture files for compression methods the builder does not write.
 * make_raw_zip crafts zips whose header order, names or sizes differ from what a normal writer
 * produces.
 */
#include "common/staging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/test_support.h"
#include "tools/archive_builder.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::ArchiveItem;
using test::EntryKind;
using test::TempDir;

// A folder with the archive beside an empty destination "dest", so that a test can tell
// whether anything was written outside the destination.
struct Sandbox {
  TempDir dir;
  // dir is declared first, so its path exists when dest and archive_dir are initialized from it.
  fs::path dest = dir.path() / "dest";
  fs::path archive_dir = dir.path() / "in";
  Sandbox() {
    fs::create_directories(dest);
    fs::create_directories(archive_dir);
  }
  fs::path put(const std::string& name, const std::string& bytes) const {
    const fs::path p = archive_dir / name;
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before it is extracted.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  Result<void> extract(const std::string& name, const std::string& bytes, const ExtractLimits& limits = {}) const {
    return extract_archive(put(name, bytes), dest, limits);
  }
  // Names beside "dest" and "in": anything here escaped the destination.
  std::vector<std::string> strays() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string n = e.path().filename().string();
      // Anything besides the two known folders counts as a stray.
      if (n != "dest" && n != "in") out.push_back(n);
    }
    return out;
  }
};

const std::vector<ArchiveItem> kRuntime = {{"p/Lib/os.py", "import sys\n"}, {"p/python.exe", "MZ"}};

// Gives an empty string on success, so EXPECT_EQ can compare messages directly.
std::string error_text(const Result<void>& r) { return r ? std::string() : r.error().full(); }

// ---- archive kinds ---------------------------------------------------------------------------

TEST(ExtractArchive, ChoosesTheKindByTheLoweredSuffix) {
  // The suffix is compared after lowering, so mixed-case names choose the same reader. .tgz counts
  // as .tar.gz.
  const std::string zip = test::make_zip(kRuntime);
  const std::string tgz = test::make_tar(kRuntime, test::TarFilter::Gzip);
  const std::string tzst = test::make_tar(kRuntime, test::TarFilter::Zstd);
  const struct {
    const char* name;
    const std::string* bytes;
  } cases[] = {{"RUNTIME.ZIP", &zip},      {"runtime.zip", &zip},     {"x.TGZ", &tgz},
               {"x.tar.gz", &tgz},         {"x.Tar.Gz", &tgz},        {"x.tar.zst", &tzst},
               {"X.TAR.ZST", &tzst},       {"python-3.12.tar.zst", &tzst}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    // On failure, the archive is extracted a second time only to print the error text.
    ASSERT_TRUE(box.extract(c.name, *c.bytes)) << error_text(box.extract(c.name, *c.bytes));
    EXPECT_EQ(test::read_file(box.dest / "p/Lib/os.py"), "import sys\n");
    EXPECT_EQ(test::read_file(box.dest / "p/python.exe"), "MZ");
  }
}

// An unknown suffix, including a plain .tar, is refused with the lowered name. "Ä" keeps its case,
// so only ASCII letters are lowered.
TEST(ExtractArchive, RefusesUnknownSuffixesNamingTheLoweredName) {
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {"runtime.tar.xz", "Unknown archive format: runtime.tar.xz"},
      {"RUNTIME.TAR.XZ", "Unknown archive format: runtime.tar.xz"},
      {"a.zi", "Unknown archive format: a.zi"},
      {"zip", "Unknown archive format: zip"},
      {"Ä.ZIP.gz", "Unknown archive format: Ä.zip.gz"},
      {"x.tar", "Unknown archive format: x.tar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Sandbox box;
    EXPECT_EQ(error_text(box.extract(c.path, "whatever")), c.message);
  }
  Sandbox box;
  // A last component of "..", or a name with a byte that cannot occur in UTF-8, produces no name
  // at all in the message.
  EXPECT_EQ(error_text(extract_archive(box.archive_dir / "sub" / "..", box.dest)), "Unknown archive format: ");
  EXPECT_EQ(error_text(extract_archive(box.archive_dir / std::string("bad\xff.zip"), box.dest)),
            "Unknown archive format: ");
}

// ---- zip --------------------------------------------------------------------------------------

TEST(ExtractArchive, ReadsEveryZipCompressionMethod) {
  // deflate.zip is unpacked as the reference. Every other fixture must give the same bytes.
  const fs::path fixtures = test::source_dir() / "tests/tools/fixtures/zip";
  Sandbox reference;
  ASSERT_TRUE(extract_archive(fixtures / "deflate.zip", reference.dest));
  const std::string os_py = test::read_file(reference.dest / "p/Lib/os.py");
  const std::string exe = test::read_file(reference.dest / "p/python.exe");
  // The large reference makes each method decode a sizeable entry rather than a trivial one.
  ASSERT_GT(os_py.size(), 100000u);

  for (const char* name : {"deflate64.zip", "bzip2.zip", "lzma.zip", "xz.zip", "ppmd.zip"}) {
    SCOPED_TRACE(name);
    Sandbox box;
    const auto r = extract_archive(fixtures / name, box.dest);
    ASSERT_TRUE(r) << error_text(r);
    // EXPECT_TRUE on == avoids printing over 100000 characters when the check fails.
    EXPECT_TRUE(test::read_file(box.dest / "p/Lib/os.py") == os_py);
    EXPECT_EQ(test::read_file(box.dest / "p/python.exe"), exe);
  }

  // Stored and zstd entries (method 93) are built here.
  Sandbox stored;
  // make_zip with deflate false writes stored entries.
  ASSERT_TRUE(stored.extract("stored.zip", test::make_zip({{"p/Lib/os.py", os_py}}, false)));
  EXPECT_TRUE(test::read_file(stored.dest / "p/Lib/os.py") == os_py);
  Sandbox zstd;
  // The raw entry's fields are the name, method 93, the zstd-compressed data, the CRC and the
  // uncompressed size.
  const auto r = zstd.extract(
      "zstd.zip", test::make_raw_zip({{"p/Lib/os.py", 93, test::zstd_compress(os_py), test::crc32_of(os_py), os_py.size()}}));
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_TRUE(test::read_file(zstd.dest / "p/Lib/os.py") == os_py);
}

TEST(ExtractArchive, Deflate64EntryWithWrongCrcIsAnError) {
  const fs::path fixtures = test::source_dir() / "tests/tools/fixtures/zip";
  std::string bytes = test::read_file(fixtures / "deflate64.zip");
  // Flip one compressed byte well inside the first entry's data.
  bytes[200] = static_cast<char>(bytes[200] ^ 0x55);
  Sandbox box;
  EXPECT_FALSE(box.extract("broken.zip", bytes));
}

TEST(ExtractArchive, Deflate64EntryWithAnImpossibleSizeIsAnError) {
  // A recorded compressed size far beyond the file must not be taken at its word.
  Sandbox box;
  // Method 9 with two data bytes, CRC 0 and size 0. The recorded compressed size of 0xF0000000 is
  // far larger than the whole file, so the reader must refuse it as truncated rather than read
  // past the end.
  test::RawZipEntry entry{"p/x.py", 9, "\x03\x00", 0, 0};
  entry.recorded_compressed_size = 0xF0000000u;
  const auto r = box.extract("huge.zip", test::make_raw_zip({entry}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "zip: truncated data for p/x.py");
}

TEST(ExtractArchive, StopsAtTheFirstZipEntryThatLeavesTheDestination) {
  // Each name leaves the destination: it climbs with "..", starts at a root, carries a drive
  // letter, or uses backslashes as separators.
  const char* bad_names[] = {"../evil.txt", "/abs.txt", "C:/x.txt", "C:\\x.txt", "..\\evil.txt", "a/../../x.txt",
                             "d/./../../x.txt"};
  // The central directory lists ok.txt, the bad name, after.txt; the local headers come in
  // the directory's order, reversed, or with the bad entry last in the file.
  const struct {
    const char* layout;
    std::vector<std::size_t> local;  // central-directory index of each local header, in file order
  } layouts[] = {{"same order", {0, 1, 2}}, {"reversed", {2, 1, 0}}, {"bad entry last", {2, 0, 1}}};
  for (const char* bad : bad_names) {
    for (const auto& layout : layouts) {
      SCOPED_TRACE(std::string(bad) + ", " + layout.layout);
      const test::RawZipEntry by_index[] = {{"ok.txt", 0, "ok", test::crc32_of("ok"), 2},
                                            {bad, 0, "evil", test::crc32_of("evil"), 4},
                                            {"after.txt", 0, "late", test::crc32_of("late"), 4}};
      std::vector<test::RawZipEntry> local;
      // directory[i] is the file position of central entry i. For "bad entry last" {2,0,1}, the
      // file holds after, ok, bad, and directory becomes {1,2,0}, so the central directory still
      // lists ok, bad, after.
      std::vector<std::size_t> directory(3);
      for (std::size_t at = 0; at < 3; ++at) {
        local.push_back(by_index[layout.local[at]]);
        directory[layout.local[at]] = at;
      }
      Sandbox box;
      EXPECT_EQ(error_text(box.extract("t.zip", test::make_raw_zip(local, directory))),
                std::string("zip path traversal detected: ") + bad);
      // Entries are taken in directory order and extraction stops at the bad one: ok.txt is
      // written, and after.txt never is, whatever the file order.
      EXPECT_EQ(test::read_file(box.dest / "ok.txt"), "ok");
      EXPECT_FALSE(fs::exists(box.dest / "after.txt"));
      EXPECT_TRUE(box.strays().empty());
      EXPECT_FALSE(fs::exists(box.dir.path().parent_path() / "evil.txt"));
    }
  }
}

// Entries are unpacked as if taken in central-directory order, whatever the order of their
// local headers in the file.
TEST(ExtractArchive, ZipEntriesTakeEffectInDirectoryOrder) {
  const auto stored = [](std::string name, const std::string& content) {
    return test::RawZipEntry{std::move(name), 0, content, test::crc32_of(content), content.size()};
  };
  // Two big entries make 1200000 bytes, more than the 1048576-byte limit that the cases use; one
  // alone fits.
  const std::string big(600000, 'z');
  // The local header says x.txt while the central directory says y.txt.
  test::RawZipEntry renamed = stored("x.txt", "x");
  renamed.directory_name = "y.txt";
  // Flag 0x800 marks the name as UTF-8, and its bytes must reach the disk unchanged.
  test::RawZipEntry utf8 = stored("\xC3\xA9t\xC3\xA9.txt", "summer");
  utf8.flags = 0x800;
  // Traces in directory order: {1,0} writes "old" then "new". In the separator case d\f.txt lands
  // on d/f.txt after it, so "new" wins. In the limit case a.bin (600000) and c.txt (1) fit, b.bin
  // would bring the total to 1200001, so it fails and is absent. The {1,0,1} case lists one local
  // header twice without error.
  const struct {
    const char* what;
    std::vector<test::RawZipEntry> local;  // in file order
    std::vector<std::size_t> directory;    // indices into `local`, in directory order
    std::uint64_t limit;
    std::string error;                                 // empty: success
    std::vector<std::pair<std::string, std::string>> files;  // expected contents; empty: absent
  } cases[] = {
      {"the later of two entries of one name wins",
       {stored("same.txt", "new"), stored("same.txt", "old")}, {1, 0}, 1 << 20, "", {{"same.txt", "new"}}},
      {"also when the names differ only in their separators",
       {stored("d\\f.txt", "new"), stored("d/f.txt", "old"), stored("g.txt", "g")}, {2, 1, 0}, 1 << 20, "",
       {{"d/f.txt", "new"}, {"g.txt", "g"}}},
      {"the limit stops at the entry that passes it in directory order",
       {stored("b.bin", big), stored("c.txt", "c"), stored("a.bin", big)}, {2, 1, 0}, 1 << 20,
       "archive unpacks to more than", {{"a.bin", big}, {"c.txt", "c"}, {"b.bin", ""}}},
      {"two directory records of one local header",
       {stored("one.txt", "1"), stored("two.txt", "2")}, {1, 0, 1}, 1 << 20, "", {{"one.txt", "1"}, {"two.txt", "2"}}},
      {"a UTF-8 name keeps its bytes", {utf8}, {}, 1 << 20, "", {{"\xC3\xA9t\xC3\xA9.txt", "summer"}}},
      {"a local header that names another file", {stored("a.txt", "a"), renamed}, {}, 1 << 20,
       "zip: entry y.txt is named x.txt in its local header", {{"a.txt", "a"}, {"x.txt", ""}, {"y.txt", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    // {c.limit} builds an ExtractLimits from its first field.
    const std::string error = error_text(box.extract("o.zip", test::make_raw_zip(c.local, c.directory), {c.limit}));
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_TRUE(error.starts_with(c.error)) << error;
    }
    for (const auto& [path, content] : c.files) {
      SCOPED_TRACE(path);
      // An empty expected content means the file must be absent; no case expects an empty file.
      if (content.empty()) {
        EXPECT_FALSE(fs::exists(box.dest / path));
      } else {
        EXPECT_EQ(test::read_file(box.dest / path), content);
      }
    }
  }
}

TEST(ExtractArchive, ZipEntriesMakeTheirFoldersAndLinksBecomeFiles) {
  Sandbox box;
  const auto zip = test::make_zip({{"a/b/c.txt", "deep"},
                                   {"empty/", "", EntryKind::Folder},
                                   {"a/link", "", EntryKind::Symlink, "/etc/passwd"},
                                   {"inner/../flat.txt", "flat"}});
  // The folder entry is created, and the ".." inside the name collapses to flat.txt at the top.
  ASSERT_TRUE(box.extract("x.zip", zip)) << error_text(box.extract("x.zip", zip));
  EXPECT_EQ(test::read_file(box.dest / "a/b/c.txt"), "deep");
  EXPECT_TRUE(fs::is_directory(box.dest / "empty"));
  EXPECT_EQ(test::read_file(box.dest / "flat.txt"), "flat");
  // A zip symlink entry becomes a regular file that holds the link's target text.
  ASSERT_FALSE(fs::is_symlink(box.dest / "a/link"));
  EXPECT_EQ(test::read_file(box.dest / "a/link"), "/etc/passwd");
}

TEST(ExtractArchive, ZipOverwritesAnExistingFile) {
  Sandbox box;
  // The longer old text proves the file is truncated, not only overwritten at the start.
  std::ofstream(box.dest / "f.txt") << "old contents that are longer";
  ASSERT_TRUE(box.extract("x.zip", test::make_zip({{"f.txt", "new"}})));
  EXPECT_EQ(test::read_file(box.dest / "f.txt"), "new");
}

// ---- tar --------------------------------------------------------------------------------------

TEST(ExtractArchive, TarWritesOnlyWhatStaysInsideTheDestination) {
  for (auto filter : {test::TarFilter::Gzip, test::TarFilter::Zstd}) {
    Sandbox box;
    // Links that stay inside are kept: python3 points to python3.12, and lib/up reaches
    // python/bin. Refused entries are skipped without failing the extraction: names or links that
    // leave the destination, the hard link, the fifo and the device. The entries after them, such
    // as after.txt, are still written.
    const auto tar = test::make_tar(
        {
            {"python/bin/python3.12", "ELF"},
            {"python/bin/python3", "", EntryKind::Symlink, "python3.12"},
            {"python/lib/", "", EntryKind::Folder},
            {"python/lib/up", "", EntryKind::Symlink, "../bin"},
            {"../evil", "evil"},
            {"/abs-evil", "evil"},
            {"python/out-abs", "", EntryKind::Symlink, "/tmp"},
            {"python/out-rel", "", EntryKind::Symlink, "../../.."},
            {"python/hard", "", EntryKind::Hardlink, "python/bin/python3.12"},
            {"python/fifo", "", EntryKind::Fifo},
            {"python/null", "", EntryKind::CharDevice},
            {"escape", "", EntryKind::Symlink, ".."},
            {"escape/through.txt", "through"},
            {"python/after.txt", "after"},
        },
        filter);
    const auto r = box.extract(filter == test::TarFilter::Gzip ? "r.tar.gz" : "r.tar.zst", tar);
    ASSERT_TRUE(r) << error_text(r);
    const fs::path py = box.dest / "python";
    EXPECT_EQ(test::read_file(py / "bin/python3.12"), "ELF");
    EXPECT_TRUE(fs::is_symlink(py / "bin/python3"));
    EXPECT_EQ(test::read_file(py / "bin/python3"), "ELF");
    EXPECT_TRUE(fs::is_symlink(py / "lib/up"));
    EXPECT_EQ(test::read_file(py / "after.txt"), "after");
    // symlink_status makes a dangling link count as present, so a refused link cannot slip through
    // as "missing target".
    for (const char* absent : {"out-abs", "out-rel", "hard", "fifo", "null"}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(py / absent))) << absent;
    }
    // The refused link leaves room for a real folder of that name, inside the destination.
    EXPECT_FALSE(fs::is_symlink(box.dest / "escape"));
    // The escape link was not made, so escape/through.txt went into a real folder inside the
    // destination, not into the sandbox.
    EXPECT_FALSE(fs::exists(box.dir.path() / "through.txt"));
    EXPECT_TRUE(box.strays().empty());
    EXPECT_FALSE(fs::exists("/abs-evil"));
    EXPECT_FALSE(fs::exists(box.dir.path().parent_path() / "evil"));
  }
}

// A file under an in-tree link is not written through it. The extraction still succeeds and
// continues with later entries.
TEST(ExtractArchive, TarRefusesToWriteThroughALinkInsideTheTree) {
  Sandbox box;
  const auto tar = test::make_tar({{"real/", "", EntryKind::Folder},
                                   {"alias", "", EntryKind::Symlink, "real"},
                                   {"alias/x.txt", "x"},
                                   {"kept.txt", "kept"}},
                                  test::TarFilter::Gzip);
  ASSERT_TRUE(box.extract("t.tgz", tar)) << error_text(box.extract("t.tgz", tar));
  EXPECT_FALSE(fs::exists(box.dest / "real/x.txt"));
  EXPECT_EQ(test::read_file(box.dest / "kept.txt"), "kept");
}

TEST(ExtractArchive, TarKeepsModificationTimesAndOverwrites) {
  Sandbox box;
  std::ofstream(box.dest / "f.txt") << "older and longer text";
  ArchiveItem item{"f.txt", "new"};
  // The tar's modification time is applied to the extracted file.
  item.mtime = 1600000000;
  ASSERT_TRUE(box.extract("t.tar.zst", test::make_tar({item}, test::TarFilter::Zstd)));
  EXPECT_EQ(test::read_file(box.dest / "f.txt"), "new");
  struct stat st {};
  ASSERT_EQ(::stat((box.dest / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);
}

TEST(ExtractArchive, TarReplacesWhatIsInTheWayWithoutFollowingIt) {
  Sandbox box;
  // out.txt in the destination is a link to a file outside it.
  std::ofstream(box.dir.path() / "outside.txt") << "secret";
  fs::create_symlink(box.dir.path() / "outside.txt", box.dest / "out.txt");
  // Each later entry replaces what an earlier one left at that path. A file replaces a link
  // without writing to its target, a folder replaces a file, and a file replaces a folder.
  const auto tar = test::make_tar({{"inner.txt", "inner"},
                                   {"x", "", EntryKind::Symlink, "inner.txt"},
                                   {"x", "replaced"},
                                   {"a", "a file where a folder comes"},
                                   {"a/b.txt", "b"},
                                   {"out.txt", "new"},
                                   {"was-a-folder/", "", EntryKind::Folder},
                                   {"was-a-folder", "a file now"}},
                                  test::TarFilter::Zstd);
  ASSERT_TRUE(box.extract("t.tar.zst", tar));
  EXPECT_EQ(test::read_file(box.dest / "inner.txt"), "inner");
  EXPECT_FALSE(fs::is_symlink(box.dest / "x"));
  EXPECT_EQ(test::read_file(box.dest / "x"), "replaced");
  EXPECT_EQ(test::read_file(box.dest / "a/b.txt"), "b");
  EXPECT_FALSE(fs::is_symlink(box.dest / "out.txt"));
  EXPECT_EQ(test::read_file(box.dest / "out.txt"), "new");
  // Replacing the link did not touch the file outside.
  EXPECT_EQ(test::read_file(box.dir.path() / "outside.txt"), "secret");
  EXPECT_EQ(test::read_file(box.dest / "was-a-folder"), "a file now");
}

TEST(ExtractArchive, TarKeepsFolderTimesAndExecutableBitsButNoSetId) {
  Sandbox box;
  ArchiveItem folder{"bin/", "", EntryKind::Folder};
  // The folder's time must survive the files later written into it.
  folder.mtime = 1500000000;
  ArchiveItem tool{"bin/tool", "#!/bin/sh\n"};
  // 04755 includes the set-user-id bit, which must be dropped while the execute bits stay.
  tool.perm = 04755;
  const auto tar = test::make_tar({folder, tool, {"bin/data", "d"}}, test::TarFilter::Gzip);
  ASSERT_TRUE(box.extract("t.tgz", tar));
  struct stat st {};
  ASSERT_EQ(::stat((box.dest / "bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1500000000);
  ASSERT_EQ(::stat((box.dest / "bin/tool").c_str(), &st), 0);
  // umask(0) returns the current mask, and the next line restores it. The expected mode is 0755
  // with the process mask cleared.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0755 & ~mask);
}

TEST(ExtractArchive, TheSuffixDecidesTheCompression) {
  // The compression is chosen only by the suffix, never by sniffing. A plain tar named .tar.zst or
  // .tar.gz fails, and so does a gzip tar named .tar.zst, each without creating anything.
  const std::string plain = test::make_tar({{"p/Lib/os.py", "import sys\n"}}, test::TarFilter::None);
  const std::string gzip = test::make_tar({{"p/Lib/os.py", "import sys\n"}}, test::TarFilter::Gzip);
  for (const auto& [name, bytes] : {std::pair{"plain.tar.zst", plain}, std::pair{"plain.tar.gz", plain},
                                    std::pair{"gzip.tar.zst", gzip}}) {
    Sandbox box;
    EXPECT_FALSE(box.extract(name, bytes)) << name;
    EXPECT_FALSE(fs::exists(box.dest / "p")) << name;
  }
}

TEST(ExtractArchive, TruncatedOrDamagedArchivesAreErrors) {
  // 50000 repeated bytes compress well, so half of each archive cuts into the compressed stream.
  const std::string tgz = test::make_tar({{"p/Lib/os.py", std::string(50000, 'x')}}, test::TarFilter::Gzip);
  const std::string tzst = test::make_tar({{"p/Lib/os.py", std::string(50000, 'x')}}, test::TarFilter::Zstd);
  const std::string zip = test::make_zip({{"p/Lib/os.py", std::string(50000, 'x')}});
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut.tar.gz", tgz.substr(0, tgz.size() / 2)},
      {"cut.tar.zst", tzst.substr(0, tzst.size() / 2)},
      {"cut.zip", zip.substr(0, zip.size() - 30)},
      {"empty.tar.gz", ""},
      {"empty.tar.zst", ""},
      {"empty.zip", ""},
      {"noise.tar.zst", "this is not zstd at all"},
      {"noise.tgz", "this is not gzip at all"},
      {"noise.zip", "this is not a zip at all"},
  };
  // Cuts, empty files and noise must each fail with a non-empty message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    const auto r = box.extract(c.name, c.bytes);
    EXPECT_FALSE(r);
    if (!r) {
      EXPECT_FALSE(r.error().full().empty());
    }
  }
  Sandbox box;
  // A missing archive file is an error too.
  EXPECT_FALSE(extract_archive(box.archive_dir / "missing.zip", box.dest));
}

// ---- bombs ----------------------------------------------------------------------------------

// A zstd frame of RLE blocks of 128 KiB each: a few bytes per block that inflate to a lot.
std::string zstd_rle_bomb(std::uint64_t blocks, std::optional<std::uint64_t> announced) {
  // The frame starts with the zstd magic number. Each block costs four bytes: a three-byte header
  // and the one byte that is repeated.
  std::string out = "\x28\xB5\x2F\xFD";
  if (announced) {
    out += '\xC0';  // 8-byte content size, window descriptor follows
    out += '\x38';  // 128 KiB window
    for (int i = 0; i < 8; ++i) out += static_cast<char>((*announced >> (8 * i)) & 0xFF);
  } else {
    out += '\x00';
    out += '\x38';
  }
  for (std::uint64_t b = 0; b < blocks; ++b) {
    // The size sits above three bits, bit 1 marks an RLE block and bit 0 marks the last block. For
    // 128 KiB the header is 0x100002, or 0x100003 on the last block.
    const std::uint32_t header = (std::uint32_t{128 * 1024} << 3) | (1u << 1) | (b + 1 == blocks ? 1u : 0u);
    out += static_cast<char>(header & 0xFF);
    out += static_cast<char>((header >> 8) & 0xFF);
    out += static_cast<char>((header >> 16) & 0xFF);
    out += '\0';
  }
  return out;
}

TEST(ExtractArchive, RefusesArchivesThatInflatePastTheLimit) {
  // Announced sizes are refused before anything is decompressed, with the default limit.
  {
    Sandbox box;
    // 40 blocks hold 160 bytes that inflate to 5 MiB, yet the frame announces 40 GiB. The
    // announced size alone is refused before anything is decompressed.
    const auto r = box.extract("bomb.tar.zst", zstd_rle_bomb(40, std::uint64_t{40} << 30));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().full().starts_with("archive unpacks to more than")) << r.error().full();
  }
  {
    Sandbox box;
    // A stored entry whose declared uncompressed size is 0xFFFFFFF0 is refused up front, and
    // big.bin is never created.
    const auto r = box.extract("bomb.zip", test::make_raw_zip({{"big.bin", 0, "tiny", 0, 0xFFFFFFF0u}}));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().full().starts_with("archive unpacks to more than")) << r.error().full();
    EXPECT_FALSE(fs::exists(box.dest / "big.bin"));
  }
  // Sizes that are not announced, or lie, are caught while decompressing. (A stream of zeros
  // alone is an empty tar: reading stops at its end marker, before the rest is decompressed.)
  const ExtractLimits small{1 << 20};
  const std::string zeros(20 << 20, '\0');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"bomb.tar.zst", test::make_tar({{"zeros.bin", zeros}}, test::TarFilter::Zstd)},
      {"bomb.tar.gz", test::make_tar({{"zeros.bin", zeros}}, test::TarFilter::Gzip)},
      {"bomb.zip", test::make_zip({{"zeros.bin", zeros}})},
      {"many.zip", test::make_zip({{"a.bin", zeros.substr(0, 600000)}, {"b.bin", zeros.substr(0, 600000)}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps each case a real bomb: a small input that inflates far past the limit.
    ASSERT_LT(c.bytes.size(), 100000u);
    Sandbox box;
    const auto r = box.extract(c.name, c.bytes, small);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().full().starts_with("archive unpacks to more than")) << r.error().full();
  }
}

// ---- enclosed names ---------------------------------------------------------------------------

TEST(EnclosedRelativePath, KeepsNamesInsideAndRefusesTheRest) {
  // Names are normalized, and backslashes count as separators. A ".." that climbs above the top, a
  // leading slash or backslash, or a single letter before a colon is refused. "a/.." and "" give
  // an empty path rather than a refusal, while "ab:c" and "..." are ordinary names.
  const struct {
    const char* name;
    std::optional<const char*> path;
  } cases[] = {
      {"a/b.txt", "a/b.txt"}, {"a/../b", "b"},      {"./a", "a"},           {"dir/", "dir"},
      {"a//b", "a/b"},        {"a\\b.txt", "a/b.txt"}, {"..", std::nullopt}, {"../evil.txt", std::nullopt},
      {"a/../../x", std::nullopt}, {"/abs", std::nullopt}, {"\\abs", std::nullopt}, {"C:/x", std::nullopt},
      {"c:x", std::nullopt},  {"..\\x", std::nullopt}, {"a/..", ""},          {"", ""},
      {"a:b", std::nullopt},  {"ab:c", "ab:c"},    {"...", "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = enclosed_relative_path(c.name);
    ASSERT_EQ(got.has_value(), c.path.has_value());
    if (got) {
      EXPECT_EQ(got->generic_string(), *c.path);
    }
  }
  // The string_view keeps the embedded NUL at length 3, and such a name is refused.
  EXPECT_FALSE(enclosed_relative_path(std::string_view("a\0b", 3)));
}

// ---- find_install_root ---------------------------------------------------------------------

TEST(FindInstallRoot, FollowsTheRulesOfOneLevel) {
  {
    // A single python folder holding Lib is taken as the root.
    TempDir t;
    fs::create_directories(t.path() / "python/Lib");
    EXPECT_EQ(find_install_root(t.path()), t.path() / "python");
  }
  {
    // A root with its own lib wins over a child that holds Lib.
    TempDir t;
    fs::create_directories(t.path() / "lib");
    fs::create_directories(t.path() / "python/Lib");
    EXPECT_EQ(find_install_root(t.path()), t.path());
  }
  {
    // Among children, the one holding Lib is chosen over one without.
    TempDir t;
    fs::create_directories(t.path() / "a/sub");
    fs::create_directories(t.path() / "b/Lib");
    EXPECT_EQ(find_install_root(t.path()), t.path() / "b");
  }
  {
    // With no marker anywhere, the first folder is returned. Directory order is unspecified, so
    // the test finds it with the same iterator.
    TempDir t;
    fs::create_directories(t.path() / "a");
    fs::create_directories(t.path() / "c");
    t.write("file.txt", "x");
    std::optional<fs::path> first;
    for (const auto& e : fs::directory_iterator(t.path())) {
      if (e.is_directory()) {
        first = e.path();
        break;
      }
    }
    EXPECT_EQ(find_install_root(t.path()), first);
  }
  {
    // Only files, and lib.txt is not lib, so there is no root.
    TempDir t;
    t.write("a.txt", "x");
    t.write("lib.txt", "x");
    EXPECT_EQ(find_install_root(t.path()), std::nullopt);
  }
  {
    // A link to a folder with lib is followed, but the result keeps the link's own path.
    TempDir t;
    fs::create_directories(t.path() / "real/lib");
    fs::create_directories(t.path() / "x");
    fs::create_directory_symlink(t.path() / "real", t.path() / "extract-link");
    const fs::path inner = t.path() / "x";
    fs::create_directory_symlink(t.path() / "real", inner / "s");
    EXPECT_EQ(find_install_root(inner), inner / "s");
  }
  {
    TempDir t;
    // A plain file named lib is enough to mark the root.
    t.write("lib", "a file named lib counts too");
    EXPECT_EQ(find_install_root(t.path()), t.path());
  }
  // A folder that does not exist yields no root rather than an error.
  EXPECT_EQ(find_install_root("/nonexistent/folder/for/sure"), std::nullopt);
}

// ---- copy_dir_recursive --------------------------------------------------------------------

TEST(CopyDirRecursive, CopiesTreesAndTurnsLinksIntoRealCopies) {
  TempDir t;
  const fs::path src = t.path() / "src";
  t.write("src/a.txt", "A");
  t.write("src/sub/b.txt", "B");
  t.write("src/data/c.txt", "C");
  fs::create_symlink("a.txt", src / "link-to-file");
  fs::create_directory_symlink("data", src / "link-to-folder");
  // The destination already exists: the copy merges into it, keeping keep.txt and overwriting
  // a.txt.
  t.write("dst/keep.txt", "kept");
  t.write("dst/a.txt", "old text");
  const fs::path dst = t.path() / "dst";
  const auto r = copy_dir_recursive(src, dst);
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(test::read_file(dst / "a.txt"), "A");
  EXPECT_EQ(test::read_file(dst / "sub/b.txt"), "B");
  EXPECT_EQ(test::read_file(dst / "keep.txt"), "kept");
  // Links to files and to folders are both replaced by copies of what they point to.
  EXPECT_FALSE(fs::is_symlink(dst / "link-to-file"));
  EXPECT_EQ(test::read_file(dst / "link-to-file"), "A");
  EXPECT_FALSE(fs::is_symlink(dst / "link-to-folder"));
  EXPECT_TRUE(fs::is_directory(dst / "link-to-folder"));
  EXPECT_EQ(test::read_file(dst / "link-to-folder/c.txt"), "C");
  // No link remains anywhere in the copy.
  for (const auto& e : fs::recursive_directory_iterator(dst)) EXPECT_FALSE(e.is_symlink()) << e.path();
}

TEST(CopyDirRecursive, FailuresCarryThePartsContexts) {
  {
    // A file whose target name is taken by a folder.
    TempDir t;
    t.write("src/f.txt", "F");
    fs::create_directories(t.path() / "dst/f.txt/inside");
    const auto r = copy_dir_recursive(t.path() / "src", t.path() / "dst");
    ASSERT_FALSE(r);
    // The error message names both paths, and the system's reason hangs beneath it as the cause.
    EXPECT_EQ(r.error().message(),
              "copy " + (t.path() / "src/f.txt").string() + " -> " + (t.path() / "dst/f.txt").string());
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_FALSE(r.error().cause()->message().empty());
  }
  {
    TempDir t;
    t.write("src/f.txt", "F");
    // A link whose target is missing fails the copy.
    fs::create_symlink("missing.txt", t.path() / "src/dangling");
    EXPECT_FALSE(copy_dir_recursive(t.path() / "src", t.path() / "dst"));
  }
  {
    TempDir t;
    EXPECT_FALSE(copy_dir_recursive(t.path() / "no-such-src", t.path() / "dst"));
  }
}

TEST(CopyDirRecursive, RefusesLoopsEscapesAndCopiesIntoItself) {
  {
    TempDir t;
    t.write("src/d/f.txt", "F");
    // d/up points back to src, an ancestor of itself; following it would recurse without end.
    fs::create_directory_symlink("..", t.path() / "src/d/up");
    const auto r = copy_dir_recursive(t.path() / "src", t.path() / "dst");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().full().starts_with("link loops back into its own folder: ")) << r.error().full();
  }
  {
    // l2 -> l1/.. looks enclosed by its text but reaches the parent of the tree.
    TempDir t;
    t.write("outside-secret.txt", "secret");
    t.write("src/f.txt", "F");
    // l1 resolves to src, so l2 -> l1/.. resolves to the sandbox above it. A text-only check would
    // miss this, so the copy must fail before reaching outside-secret.txt.
    fs::create_directory_symlink(".", t.path() / "src/l1");
    fs::create_directory_symlink("l1/..", t.path() / "src/l2");
    const auto r = copy_dir_recursive(t.path() / "src", t.path() / "dst");
    ASSERT_FALSE(r);
    EXPECT_FALSE(fs::exists(t.path() / "dst/l2/outside-secret.txt"));
  }
  {
    TempDir t;
    t.write("src/f.txt", "F");
    fs::create_symlink("/etc/hostname", t.path() / "src/host");
    const auto r = copy_dir_recursive(t.path() / "src", t.path() / "dst");
    ASSERT_FALSE(r);
    // An absolute link outside the tree is refused, and the error names the link.
    EXPECT_EQ(r.error().full(), "link leaves source tree: " + (t.path() / "src/host").string());
  }
  {
    TempDir t;
    t.write("src/f.txt", "F");
    // A destination inside the source is refused before anything is created there.
    const auto r = copy_dir_recursive(t.path() / "src", t.path() / "src/inner/dst");
    ASSERT_FALSE(r);
    EXPECT_FALSE(fs::exists(t.path() / "src/inner"));
  }
}

// ---- strip_stdlib ----------------------------------------------------------------------------

TEST(StripStdlib, DeletesTheSixEntriesAndNothingElse) {
  // Lib/test and the test, tkinter, idlelib, ensurepip and distutils folders under each
  // lib/python* folder go, including python3.13t. lib/other, a plain file named like a python
  // folder, site-packages and os.py stay.
  TempDir t;
  const fs::path r = t.path();
  for (const char* p : {"Lib/test/t.py", "Lib/os.py", "lib/python3.12/test/t.py", "lib/python3.12/tkinter/x.py",
                        "lib/python3.12/idlelib/x.py", "lib/python3.12/ensurepip/x.py",
                        "lib/python3.12/distutils/x.py", "lib/python3.12/site-packages/keep.py",
                        "lib/python3.12/os.py", "lib/python3.13t/test/t.py", "lib/other/test/t.py"}) {
    t.write(p, "x");
  }
  t.write("lib/python-file", "a file named like a python folder");
  strip_stdlib(r);
  for (const char* gone : {"Lib/test", "lib/python3.12/test", "lib/python3.12/tkinter", "lib/python3.12/idlelib",
                           "lib/python3.12/ensurepip", "lib/python3.12/distutils", "lib/python3.13t/test"}) {
    EXPECT_FALSE(fs::exists(r / gone)) << gone;
  }
  for (const char* kept : {"Lib/os.py", "lib/python3.12/site-packages/keep.py", "lib/python3.12/os.py",
                           "lib/other/test/t.py", "lib/python-file"}) {
    EXPECT_TRUE(fs::exists(r / kept)) << kept;
  }
}

TEST(StripStdlib, LeavesARuntimeWithoutLibUnchanged) {
  TempDir t;
  t.write("bin/python3", "x");
  t.write("test/t.py", "x");
  // Without lib or Lib, a top-level test folder is kept. A runtime folder that does not exist
  // raises no error.
  strip_stdlib(t.path());
  strip_stdlib(t.path() / "missing");
  EXPECT_TRUE(fs::exists(t.path() / "test/t.py"));
  EXPECT_TRUE(fs::exists(t.path() / "bin/python3"));
}

}  // namespace
}  // namespace corvane
