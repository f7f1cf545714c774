#include "monitor/cloud/pc_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/testing/sim_context.h"
#include "monitor/cloud/testing/fake_store.h"

namespace cloud {
namespace {

using platform::sim::SimFileOp;

bool is_new_code(const std::string& code) {
  return code.size() == 16 && code.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class PcIdentityTest : public ::testing::Test, protected common::testing::SimContext {
 protected:
  std::string console() { return pc.streams().console_text(platform::StdStream::kOutput); }
  std::optional<std::string> saved() { return pc.files().file_content(paths.install_id_path); }
};

TEST_F(PcIdentityTest, TheSavedCodeIsReadTrimmedOrANewOneIsMadeAndSaved) {
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nullopt: no file
    std::optional<std::string> code;  // nullopt: a new code, saved
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, std::nullopt},
      {"a saved code with a line end and spaces", "0123456789abcdef\r\n  ", "0123456789abcdef"},
      {"an empty file", "", std::nullopt},
      {"white space only", " \n\t", std::nullopt},
      {"Unicode white space only", "\u00A0\u3000\u2028", std::nullopt},
      {"a code between no-break spaces", "\u00A00123456789abcdef\u202F", "0123456789abcdef"},
      {"text edited by hand", "  o meu pc ", "o meu pc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file) {
      pc.files().put_file(paths.install_id_path, *c.file);
    } else {
      pc.files().remove_folder(paths.folder);
    }
    const std::string code = get_or_create_install_id(ctx, pc.computer());
    if (c.code) {
      EXPECT_EQ(code, *c.code);
      EXPECT_EQ(saved(), c.file) << "a usable code is left as it is";
    } else {
      EXPECT_TRUE(is_new_code(code)) << code;
      EXPECT_EQ(saved(), code) << "saved with no line end";
    }
  }
  EXPECT_EQ(console(), "");
}

TEST_F(PcIdentityTest, AFileThatCannotBeWrittenGivesACodeForThisRunOnly) {
  pc.files().fail_next(SimFileOp::kWrite, "Acesso negado.");
  const std::string first = settle_pc_code(ctx, pc.computer());
  EXPECT_TRUE(is_new_code(first));
  EXPECT_EQ(saved(), std::nullopt);
  EXPECT_EQ(
      console(),
      "[CloudSync] Aviso: não foi possível persistir o install_id (Acesso negado.); a gerar "
      "um temporário.\n"
      "[CloudSync] Código de instalação deste PC (usa isto no painel em 'Associar PC'): " +
          first +
          "\n"
          "[CloudSync] (fica também guardado em C:\\ProgramData\\Parental\\install_id.txt)\n");
  const std::string second = settle_pc_code(ctx, pc.computer());
  EXPECT_NE(second, first) << "the next start draws another code, and keeps it";
  EXPECT_EQ(saved(), second);
}

class PcDocumentTest : public PcIdentityTest {
 protected:
  testing::FakeStore store;
  PcDocument document{store, "abc", "DESKTOP-FAMILIA", pc.clock()};
};

TEST_F(PcDocumentTest, AMissingDocumentIsCreatedOnceAndTheHeartbeatFollows) {
  document.confirm();
  document.heartbeat(pc.clock().now());
  document.confirm();
  EXPECT_EQ(store.call_lines(),
            (std::vector<std::string>{"get pcs/abc", "set pcs/abc", "update pcs/abc"}));
  const FieldMap& created = store.calls[1].data;
  std::vector<std::string> names;
  for (const auto& [name, value] : created) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"hostname", "last_seen", "monitor_version", "owner_uid"}));
  EXPECT_EQ(*created.find("owner_uid")->as_text(), "");
  EXPECT_EQ(created.find("last_seen")->as_timestamp()->epoch_seconds, pc.clock().now());
  names.clear();
  for (const auto& [name, value] : store.calls[2].data) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"last_seen", "hostname", "monitor_version"}));
  EXPECT_EQ(*store.calls[2].data.find("monitor_version")->as_text(), "2026-11-12.1");
}

TEST_F(PcDocumentTest, AnExistingDocumentIsReadOnlyAndAFailedConfirmationIsTriedAgain) {
  store.documents["pcs/abc"] = {{"owner_uid", "family-1"}};
  store.fail_next("get");
  EXPECT_THROW(document.confirm(), CloudError);
  document.confirm();
  document.confirm();
  EXPECT_EQ(store.call_lines(), (std::vector<std::string>{"get pcs/abc"}));
}

TEST_F(PcDocumentTest, AFailedHeartbeatWaitsTheWholeIntervalFromItsAttempt) {
  const double t0 = pc.clock().now();
  store.fail_next("update");
  EXPECT_THROW(document.heartbeat(t0), CloudError);
  document.heartbeat(t0 + 10);
  document.heartbeat(t0 + 119.9);
  EXPECT_TRUE(store.calls.empty());
  document.heartbeat(t0 + 120);
  document.heartbeat(t0 + 200);
  document.heartbeat(t0 + 240);
  EXPECT_EQ(store.call_lines(), (std::vector<std::string>{"update pcs/abc", "update pcs/abc"}));
}

}  // namespace
}  // namespace cloud
