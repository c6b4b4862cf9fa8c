/*
 * Checks two sources of interface files: a table compiled into the program and a folder on disk.
 * Small helpers compress bytes and wrap them as a table entry, so decompression can be tried on
 * whole and damaged streams without the real table. The embedding tool runs as a separate process,
 * and the source it writes is searched as text. Folder lookups run against temp directories filled
 * by each test. Both sources answer an unknown path with index.html, so the tests compare which
 * file answered, not just whether one did.
 */
#include "embedded/ui_files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kivo {
namespace {

std::string brotli(const std::string& input) {
  size_t size = BrotliEncoderMaxCompressedSize(input.size()) + 64;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                                    reinterpret_cast<const uint8_t*>(input.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  // The encoder replaced the capacity in `size` with the length it really wrote. Without this cut
  // the unused zero bytes would follow the stream, and trailing bytes are refused.
  out.resize(size);
  return out;
}

// The entry only points into `bytes`, so the string must outlive it. A temporary argument lasts
// until the end of the full expression, which is enough for the one-line checks below.
EmbeddedFile as_file(const std::string& bytes) {
  return EmbeddedFile{"/x", "text/plain", reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

TEST(EmbeddedFiles, DecompressionRestoresTheBytesAndRefusesBrokenStreams) {
  std::string original;
  // Gives 0, 138, 25 and so on, repeating every 251 bytes. The largest product, 199999 * 7919,
  // still fits in a 32-bit int.
  for (int i = 0; i < 200000; ++i) original += static_cast<char>((i * 7919) % 251);
  std::string packed = brotli(original);
  auto restored = decompress_embedded(as_file(packed));
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, original);

  std::string empty_packed = brotli("");
  // Empty content is a success holding an empty string, which must stay distinct from the refusals
  // below.
  EXPECT_EQ(decompress_embedded(as_file(empty_packed)), std::string());

  // Three kinds of damage: a stream that stops before its end, bytes that were never a stream, and
  // a complete stream with extra bytes after it.
  EXPECT_FALSE(decompress_embedded(as_file(packed.substr(0, packed.size() / 2))));
  EXPECT_FALSE(decompress_embedded(as_file("definitely not brotli")));
  EXPECT_FALSE(decompress_embedded(as_file(packed + "trailing")));
}

TEST(EmbeddedFiles, ContentTypesByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // The upper-case .CSS shows that case is ignored, and /dir.v2/file that a dot in a folder name
  // does not count as an extension.
  for (const Case& c : {Case{"/index.html", "text/html; charset=utf-8"},
                        Case{"/assets/index-Ab12.js", "text/javascript; charset=utf-8"},
                        Case{"/assets/index-Ab12.CSS", "text/css; charset=utf-8"},
                        Case{"/favicon.png", "image/png"},
                        Case{"/icon.svg", "image/svg+xml; charset=utf-8"},
                        Case{"/font.woff2", "font/woff2"},
                        Case{"/README", "application/octet-stream"},
                        Case{"/dir.v2/file", "application/octet-stream"}}) {
    EXPECT_EQ(content_type_for_path(c.path), c.type) << c.path;
  }
}

TEST(EmbeddedFiles, PolicyAllowsNothingRemoteNorInlineScript) {
  std::string_view policy = kContentSecurityPolicy;
  EXPECT_NE(policy.find("default-src 'self'"), std::string_view::npos);
  // The semicolon matters: it proves that 'self' is the last source in the directive, so nothing
  // such as 'unsafe-inline' can follow it.
  EXPECT_NE(policy.find("script-src 'self';"), std::string_view::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string_view::npos);
  EXPECT_EQ(policy.find("http"), std::string_view::npos);
  EXPECT_EQ(policy.find("*"), std::string_view::npos);
}

TEST(EmbeddedFiles, TheTableAnswersEveryPathWithTheIndexFallback) {
  auto files = embedded_ui_files();
  if (files.empty()) GTEST_SKIP() << "built without the interface";
  const EmbeddedFile* index = find_embedded_file("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(find_embedded_file("/"), index);
  EXPECT_EQ(find_embedded_file("/no/such/deep/link"), index);
  EXPECT_EQ(find_embedded_file(""), index);
  for (const EmbeddedFile& file : files) {
    // Compares addresses, not contents: `files` has to view the same storage that the lookup
    // returns pointers into.
    EXPECT_EQ(find_embedded_file(file.path), &file);
    EXPECT_EQ(file.path.front(), '/');
    EXPECT_EQ(file.content_type, content_type_for_path(file.path));
    auto bytes = decompress_embedded(file);
    ASSERT_TRUE(bytes) << file.path;
  }
  // Used without its own check because the loop above has already asserted that the table's
  // entries decompress.
  auto page = decompress_embedded(*index);
  EXPECT_NE(page->find("id=\"root\""), std::string::npos);
  // Matches only a tag without attributes, so a script loaded through src passes.
  EXPECT_EQ(page->find("<script>"), std::string::npos) << "the page must hold no inline script";
}

TEST(EmbedTool, WritesATableOfEveryFileKeyedByUrlPath) {
  test::TempDir dir;
  dir.write("dist/index.html", "<!doctype html><div id=\"root\"></div>");
  dir.write("dist/assets/index-1.js", "console.log(1)");
  std::string tool = std::string(KIVO_BINARY_DIR) + "/kivo_embed_files";
  // The output path comes first, then the folder. Single quotes keep spaces in the temp path from
  // splitting an argument.
  std::string command = "'" + tool + "' '" + (dir / "out.cpp").string() + "' '" + (dir / "dist").string() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string source = dir.read("out.cpp");
  // The arrays are numbered in path order, not in the order the files were written above: /assets/
  // sorts before /index.html.
  EXPECT_NE(source.find("{\"/assets/index-1.js\", \"text/javascript; charset=utf-8\", file_0"), std::string::npos);
  EXPECT_NE(source.find("{\"/index.html\", \"text/html; charset=utf-8\", file_1"), std::string::npos);

  // Run without a folder, the tool still writes source that defines the function, with an empty
  // table.
  std::string empty = "'" + tool + "' '" + (dir / "empty.cpp").string() + "' > /dev/null";
  ASSERT_EQ(std::system(empty.c_str()), 0);
  EXPECT_NE(dir.read("empty.cpp").find("embedded_ui_files() { return {}; }"), std::string::npos);
}

TEST(FolderServing, UnknownAndEscapingPathsAnswerTheIndex) {
  test::TempDir dir;
  dir.write("index.html", "<p>index</p>");
  dir.write("assets/app.js", "1");
  // A real file beside the root, so the escaping paths below name something that exists and cannot
  // reach the index merely by being missing.
  dir.write("../outside.txt", "secret");
  auto root = dir.path();
  EXPECT_EQ(folder_file_for(root, "/assets/app.js"), std::filesystem::canonical(root / "assets/app.js"));
  // /assets exists but is a folder. In //etc/passwd, dropping one slash leaves an absolute path,
  // and joining that to the root with std::filesystem would discard the root.
  for (const char* path : {"/", "", "/missing/deep/link", "/assets", "/../outside.txt",
                           "/assets/../../outside.txt", "//etc/passwd"}) {
    auto answered = folder_file_for(root, path);
    EXPECT_TRUE(answered == root / "index.html") << path << " -> " << answered;
  }
}

TEST(FolderServing, LoadedFilesNameTheFileThatAnswered) {
  test::TempDir dir;
  dir.write("index.html", "<p>index</p>");
  dir.write("assets/app.js", "1");
  dir.write("assets/style.css", "a{}");
  struct Case {
    const char* url;
    const char* path;
    const char* bytes;
    const char* type;
  };
  for (const Case& c : {Case{"/assets/app.js", "/assets/app.js", "1", "text/javascript; charset=utf-8"},
                        Case{"/assets/style.css", "/assets/style.css", "a{}", "text/css; charset=utf-8"},
                        Case{"/", "/index.html", "<p>index</p>", "text/html; charset=utf-8"},
                        Case{"/index.html", "/index.html", "<p>index</p>", "text/html; charset=utf-8"},
                        Case{"/documents/today", "/index.html", "<p>index</p>", "text/html; charset=utf-8"}}) {
    // Path and type describe the file that answered, not the URL: /documents/today has no
    // extension yet comes back as HTML.
    auto file = load_ui_file(dir.path(), c.url);
    ASSERT_TRUE(file) << c.url;
    EXPECT_EQ(file->path, c.path) << c.url;
    EXPECT_EQ(file->bytes, c.bytes) << c.url;
    EXPECT_EQ(file->content_type, c.type) << c.url;
  }
  test::TempDir empty;
  EXPECT_FALSE(load_ui_file(empty.path(), "/")) << "without index.html nothing answers";
}

}  // namespace
}  // namespace kivo
