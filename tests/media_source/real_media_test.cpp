// Media files made by real tools (ffmpeg writes them, exiftool adds XMP); the scanner must
// read what exiftool reads.
#include <stdio.h>
#include <sys/wait.h>

#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media_source/infer.h"
#include "media_source/quicktime.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// Looks the tool up through the shell's command -v, with output discarded; an exit status of 0
// means it is on the search path.
bool has_tool(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Runs a command line made only of fixed text and temporary paths, returning its output.
std::optional<std::string> run(const std::string& command) {
  // Gives output only for a command that ran, exited normally and returned status 0. A signal, a
  // non-zero status or a failure to start all give nullopt.
  auto result = test::run_command(command);
  if (!result || !WIFEXITED(result->status) || WEXITSTATUS(result->status) != 0) return std::nullopt;
  return std::move(result->output);
}

// Wraps the path in single quotes so spaces in the temporary directory reach the shell as one
// argument.
std::string quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

class RealMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps every test in this fixture from running when either tool is absent,
    // rather than failing them.
    if (!has_tool("ffmpeg") || !has_tool("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool missing";
  }

  // A short clip with a title, written by ffmpeg.
  std::filesystem::path make_clip(const std::string& name, const std::string& extra) {
    const auto path = dir_.path() / name;
    // A 0.2-second 32x32 black clip from the lavfi source, carrying a title and a comment. extra
    // goes just before the output path, so callers can add length, size or -movflags options.
    const auto made = run("ffmpeg -v error -y -f lavfi -i color=c=black:s=32x32:d=0.2 -c:v mpeg4 "
                          "-metadata title='Day1 ALEXA35' -metadata comment=hello " + extra + " " +
                          quote(path) + " 2>&1");
    // EXPECT rather than ASSERT, so the path is still returned. A later scan or exiftool call on a
    // missing file then fails visibly.
    EXPECT_TRUE(made.has_value());
    return path;
  }

  // Adds two ingredients (one audio) with exiftool.
  void add_ingredients(const std::filesystem::path& path) {
    // Each += appends one list entry. The four fields are paired by position, so the first of each
    // list forms ingredient one and the second forms ingredient two.
    const auto written = run(
        "exiftool -q -overwrite_original "
        "-XMP-xmpMM:IngredientsFilePath+=/Volumes/RAID/A001_C002_VENICE.mov "
        "-XMP-xmpMM:IngredientsInstanceID+=xmp.iid:ABC-1 "
        "-XMP-xmpMM:IngredientsDocumentID+=xmp.did:DOC-1 "
        "-XMP-xmpMM:IngredientsFromPart+=time:0d5005f24000 "
        "-XMP-xmpMM:IngredientsFilePath+=/Volumes/RAID/sound.wav "
        "-XMP-xmpMM:IngredientsInstanceID+=xmp.iid:DEF-2 "
        "-XMP-xmpMM:IngredientsDocumentID+=xmp.did:DOC-2 "
        "-XMP-xmpMM:IngredientsFromPart+=time:0d100f24000 " + quote(path) + " 2>&1");
    // ASSERT here only ends this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
    // test as well.
    ASSERT_TRUE(written.has_value());
  }

  // The ingredients as exiftool reads them.
  nlohmann::json exiftool_ingredients(const std::filesystem::path& path) {
    // -j -struct prints a JSON array with one object per file, with Ingredients as an array of
    // structures.
    const auto out = run("exiftool -j -struct -XMP:Ingredients " + quote(path));
    if (!out) return nullptr;
    // Parsing with exceptions off gives a discarded value on bad output, which fails is_array
    // below instead of throwing.
    const auto doc = nlohmann::json::parse(*out, nullptr, false);
    if (!doc.is_array() || doc.empty() || !doc[0].contains("Ingredients")) return nullptr;
    return doc[0]["Ingredients"];
  }

  // The type codes of the metadata "data" atoms, in file order, as exiftool reports them.
  std::vector<std::uint32_t> exiftool_data_flags(const std::filesystem::path& path) {
    std::vector<std::uint32_t> flags;
    const auto out = run("exiftool -v3 " + quote(path));
    if (!out) return flags;
    // The -v3 dump prints a line for each atom; the hex after Flags= is captured from those whose
    // type is data, in file order.
    const std::regex flag_re("Type='data', Flags=0x([0-9a-fA-F]+)");
    for (auto it = std::sregex_iterator(out->begin(), out->end(), flag_re); it != std::sregex_iterator(); ++it) {
      flags.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
    }
    return flags;
  }

  // Checks the scan against exiftool row by row: equal counts, then file path, from-part and both
  // ids for each ingredient. Identity keys and paths are compared in the order exiftool wrote
  // them.
  void expect_ingredients_agree(const std::filesystem::path& path) {
    const MediaScan scan = scan_media_metadata(path.string());
    EXPECT_TRUE(scan.warnings.empty()) << testing::PrintToString(scan.warnings);
    const nlohmann::json ingredients = exiftool_ingredients(path);
    ASSERT_TRUE(ingredients.is_array());
    ASSERT_EQ(scan.ingredient_rows.size(), ingredients.size());
    for (std::size_t i = 0; i < ingredients.size(); ++i) {
      const auto& want = ingredients[i];
      const XmpIngredient& got = scan.ingredient_rows[i];
      EXPECT_EQ(got.file_path, want["FilePath"].get<std::string>());
      EXPECT_EQ(got.from_part, want["FromPart"].get<std::string>());
      // The reader keeps ids in lower case without their "xmp.iid:" / "xmp.did:" prefix.
      EXPECT_EQ("xmp.iid:" + got.instance_id.value_or(""), to_lower(want["InstanceID"].get<std::string>()));
      EXPECT_EQ("xmp.did:" + got.document_id.value_or(""), to_lower(want["DocumentID"].get<std::string>()));
    }
    EXPECT_EQ(scan.ingredient_identity_keys, (std::vector<std::string>{"iid:abc-1", "iid:def-2"}));
    EXPECT_EQ(scan.ingredient_paths,
              (std::vector<std::string>{"/Volumes/RAID/A001_C002_VENICE.mov", "/Volumes/RAID/sound.wav"}));

    const SourceInference inference =
        infer_media_source(std::nullopt, path.string(), scan, ColorWorkflow::Aces);
    EXPECT_EQ(inference.key, "sony_slog3_sgamut3cine");
  }

  static std::string to_lower(std::string s) {
    // ASCII-only lowering; bytes outside A to Z, including UTF-8, are left as they are.
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  }

  test::TempDir dir_;
};

TEST_F(RealMedia, Mp4MetadataItemsAgreeWithExiftool) {
  const auto path = make_clip("items.mp4", "");
  const MediaScan scan = scan_media_metadata(path.string());
  const auto want = exiftool_data_flags(path);
  // Guards against a vacuous pass where both the scan and exiftool find no data atoms.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(scan.qt_data_flags, want);
  EXPECT_TRUE(scan.warnings.empty());
}

TEST_F(RealMedia, MovKeyedMetadataAgreesWithExiftool) {
  // use_metadata_tags makes ffmpeg write the title and comment as keyed metadata.
  const auto path = make_clip("keys.mov", "-movflags use_metadata_tags");
  const MediaScan scan = scan_media_metadata(path.string());
  const auto want = exiftool_data_flags(path);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(scan.qt_data_flags, want);
  EXPECT_TRUE(scan.warnings.empty());
}

// exiftool writes new keyed metadata as a QuickTime-form "meta" (no version and flags).
TEST_F(RealMedia, MovKeysWrittenByExiftoolAgreeWithExiftool) {
  const auto path = make_clip("exif-keys.mov", "");
  ASSERT_TRUE(run("exiftool -q -overwrite_original -Keys:Title='Day1 ALEXA35' -Keys:Comment=hello " + quote(path) +
                  " 2>&1"));
  const MediaScan scan = scan_media_metadata(path.string());
  const auto want = exiftool_data_flags(path);
  // The two Keys tags written here should give exactly two data atoms.
  ASSERT_EQ(want.size(), 2u);
  EXPECT_EQ(scan.qt_data_flags, want);
  EXPECT_TRUE(scan.warnings.empty()) << testing::PrintToString(scan.warnings);
}

TEST_F(RealMedia, MovWithoutItemsHasNoDataAtoms) {
  const auto path = make_clip("plain.mov", "");
  const MediaScan scan = scan_media_metadata(path.string());
  // No non-empty guard here, so the test also passes when both sides find no data atoms.
  EXPECT_EQ(scan.qt_data_flags, exiftool_data_flags(path));
  EXPECT_TRUE(scan.warnings.empty());
}

TEST_F(RealMedia, Mp4XmpIngredientsAgreeWithExiftool) {
  const auto path = make_clip("render.mp4", "");
  ASSERT_NO_FATAL_FAILURE(add_ingredients(path));
  ASSERT_NO_FATAL_FAILURE(expect_ingredients_agree(path));
  // Also checks that data-atom codes still match after exiftool rewrote the file to add XMP.
  EXPECT_EQ(scan_media_metadata(path.string()).qt_data_flags, exiftool_data_flags(path));
}

TEST_F(RealMedia, MovXmpIngredientsAgreeWithExiftool) {
  const auto path = make_clip("render.mov", "");
  ASSERT_NO_FATAL_FAILURE(add_ingredients(path));
  ASSERT_NO_FATAL_FAILURE(expect_ingredients_agree(path));
}

TEST_F(RealMedia, MovMoovAtTheEndAfterLargeMediaData) {
  // Moov after a media-data atom: the walk seeks past it.
  const auto path = make_clip("tail.mov", "-t 2 -s 320x240");
  ASSERT_NO_FATAL_FAILURE(add_ingredients(path));
  ASSERT_NO_FATAL_FAILURE(expect_ingredients_agree(path));
}

}  // namespace
}  // namespace corvane
