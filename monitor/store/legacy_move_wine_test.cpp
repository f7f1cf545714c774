// The legacy move in the Windows build, under Wine: the Win32 folder
// security's owner check, injected because Wine reports every owner as the
// Unix user's, decides whether the legacy database moves back. The files
// are real, in a temporary folder, through the Win32 file system.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/agent_database.h"
#include "common/context.h"
#include "monitor/store/schema.h"
#include "platform/platform.h"
#include "platform/testing/platform_with.h"
#include "platform/utf16.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_folder_security.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using platform::Status;

std::string utf8(const fs::path& path) { return platform::utf16_to_utf8(path.u16string()); }

// Standard output kept as text.
class CapturedStreams final : public platform::StdStreams {
 public:
  bool is_present(platform::StdStream) override { return true; }
  Status redirect_to_file(platform::StdStream, const std::string&,
                          const platform::LogFileRotation&) override {
    return Status::failure("not redirected");
  }
  void write(platform::StdStream stream, std::string_view text) override {
    if (stream == platform::StdStream::kOutput) output.append(text);
  }
  std::string output;
};

class LegacyMoveUnderWine : public ::testing::Test {
 protected:
  LegacyMoveUnderWine() {
    static std::atomic<int> next{0};
    folder_ = fs::temp_directory_path() / ("parental-legacy-" + std::to_string(next++));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "data");
    std::ofstream(folder_ / "data" / "parental_control.db") << "legacy";
  }
  ~LegacyMoveUnderWine() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Runs the legacy move with `owner_trusted` as the owner check's answer;
  // returns the lines logged.
  std::string run(bool owner_trusted, std::vector<std::string>* asked) {
    platform::win32::Win32FolderSecurity security([=](const std::string& path, bool* trusted) {
      asked->push_back(path);
      *trusted = owner_trusted;
      return Status::ok();
    });
    platform::win32::Win32FileSystem files(utf8(folder_));
    CapturedStreams streams;
    platform::Platform& system = system_->platform();
    const platform::Platform platform = platform::testing::platform_with(
        system, {.files = &files, .folder_security = &security, .streams = &streams});
    const common::DataPaths paths(files);
    common::Log log(streams, system.clock);
    _migrate_db_back_to_parent_folder(common::Context{platform, paths, log});
    return streams.output;
  }

  fs::path folder_;
  std::unique_ptr<platform::SystemPlatform> system_ = platform::make_system_platform();
};

TEST_F(LegacyMoveUnderWine, TrustedOwnerMovesTheDatabaseBack) {
  std::vector<std::string> asked;
  EXPECT_EQ(run(true, &asked), "[Migração] Base de dados movida de volta para " +
                                   utf8(folder_ / "parental_control.db") + "\n");
  EXPECT_EQ(asked, std::vector<std::string>{utf8(folder_ / "data" / "parental_control.db")});
  EXPECT_TRUE(fs::exists(folder_ / "parental_control.db"));
  EXPECT_FALSE(fs::exists(folder_ / "data" / "parental_control.db"));
}

TEST_F(LegacyMoveUnderWine, UntrustedOwnerLeavesItWhereItIs) {
  std::vector<std::string> asked;
  EXPECT_EQ(run(false, &asked), "Aviso: a base de dados " +
                                    utf8(folder_ / "data" / "parental_control.db") +
                                    " foi deixada onde está porque o seu dono não é o sistema "
                                    "nem os administradores.\n");
  EXPECT_FALSE(fs::exists(folder_ / "parental_control.db"));
  EXPECT_TRUE(fs::exists(folder_ / "data" / "parental_control.db"));
}

// A run without its data folder, on the Windows build's SQLite: the legacy
// database stays where it is, and the schema lives in memory, shared by the
// process's connections, with no file made in the folder.
TEST_F(LegacyMoveUnderWine, RunWithoutTheFolderTouchesNoFileAndKeepsItsDatabaseInMemory) {
  platform::win32::Win32FileSystem files(utf8(folder_));
  CapturedStreams streams;
  platform::Platform& system = system_->platform();
  const platform::Platform platform =
      platform::testing::platform_with(system, {.files = &files, .streams = &streams});
  const common::DataPaths paths = common::DataPaths::without_folder(files, "x");
  common::Log log(streams, system.clock);
  const common::Context ctx{platform, paths, log};
  common::Connection kept = common::open_agent_database(files, paths.db_path);
  _migrate_db_back_to_parent_folder(ctx);
  EXPECT_TRUE(_ensure_schema(ctx));
  EXPECT_EQ(streams.output,
            "Tabelas SQL verificadas e preparadas com sucesso.\nMigrações da BD verificadas.\n");
  EXPECT_TRUE(kept.query_row("SELECT COUNT(*) AS n FROM users").has_value());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    names.push_back(utf8(entry.path().filename()));
  }
  EXPECT_EQ(names, std::vector<std::string>{"data"});
  EXPECT_TRUE(fs::exists(folder_ / "data" / "parental_control.db"));
}

}  // namespace
}  // namespace store
