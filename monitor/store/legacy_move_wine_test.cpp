// The legacy move in the Windows build, under Wine: the Win32 folder
// security's owner check, injected because Wine reports every owner as the
// Unix user's, decides whether the legacy database moves back. The files
// are the test's own, in a temporary folder, through the standard library.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/context.h"
#include "monitor/store/schema.h"
#include "platform/platform.h"
#include "platform/utf16.h"
#include "platform/win32/win32_folder_security.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using platform::Status;

std::string utf8(const fs::path& path) { return platform::utf16_to_utf8(path.u16string()); }
fs::path native(std::string_view path) { return fs::path(platform::utf8_to_utf16(path)); }

Status from(const std::error_code& error) {
  return error ? Status::failure(error.message()) : Status::ok();
}

// Files in `folder`, as much of the file system as the legacy move uses.
class FolderFiles final : public platform::FileSystem {
 public:
  explicit FolderFiles(fs::path folder) : folder_(std::move(folder)) {}

  std::string data_folder() override { return utf8(folder_); }
  std::string join(std::string_view folder, std::string_view name) override {
    return utf8(native(folder) / native(name));
  }
  bool exists(const std::string& path) override {
    std::error_code error;
    return fs::exists(native(path), error);
  }
  Status create_directories(const std::string& path) override {
    std::error_code error;
    fs::create_directories(native(path), error);
    return from(error);
  }
  Status list_files(const std::string&, std::vector<std::string>*) override { return unused(); }
  Status move_replacing(const std::string& from_path, const std::string& to) override {
    std::error_code error;
    fs::rename(native(from_path), native(to), error);
    return from(error);
  }
  Status get_attributes(const std::string& path, platform::FileAttributes* attributes) override {
    attributes->bits = 0;
    return exists(path) ? Status::ok() : Status::failure("missing");
  }
  Status set_attributes(const std::string&, platform::FileAttributes) override { return unused(); }
  Status get_identity(const std::string&, platform::FileIdentity*) override { return unused(); }
  Status read_file(const std::string& path, std::string* content) override {
    std::ifstream in(native(path), std::ios::binary);
    if (!in) return Status::failure("cannot read");
    content->assign(std::istreambuf_iterator<char>(in), {});
    return Status::ok();
  }
  Status write_file(const std::string&, std::string_view) override { return unused(); }
  Status delete_file(const std::string& path) override {
    std::error_code error;
    fs::remove(native(path), error);
    return from(error);
  }
  std::string sqlite_vfs_name() override { return {}; }

 private:
  static Status unused() { return Status::failure("not used by the legacy move"); }
  fs::path folder_;
};

// Standard output kept as text.
class CapturedStreams final : public platform::StdStreams {
 public:
  bool is_present(platform::StdStream) override { return true; }
  Status redirect_to_file(platform::StdStream, const std::string&) override {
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
    FolderFiles files(folder_);
    CapturedStreams streams;
    platform::Platform& system = system_->platform();
    platform::Platform platform{files,
                                security,
                                system.clock,
                                system.steady_clock,
                                streams,
                                system.sessions,
                                system.accounts,
                                system.locale,
                                system.tools,
                                system.power,
                                system.computer,
                                system.https,
                                system.packet_diverter,
                                system.setting_overrides};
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

}  // namespace
}  // namespace store
