// Processor times and Win32_Process instances of this test and of a child it
// starts (versioned_program.exe), as the machine running the test reports
// them. Wine hands out ProcessId as VT_I4, CommandLine for some processes and
// no ExecutablePath; the simulated PC covers protected processes and failing
// queries.
#include "platform/win32/win32_processes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/utf16.h"
#include "platform/win32/testing/test_programs.h"
#include "platform/win32/win32_accounts.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_wmi.h"

namespace platform::win32 {
namespace {

using platform::testing::own_image_name;
using platform::testing::test_program_path;

constexpr char kChildName[] = "versioned_program.exe";

std::int64_t total(const ProcessTimes& times) { return times.kernel_100ns + times.user_100ns; }

// Runs `body` on a thread of its own that entered COM as the engine's does.
template <typename Body>
void on_com_thread(Body body) {
  std::thread thread([&body] {
    Win32Accounts accounts;
    const Status com = accounts.initialize_com();
    ASSERT_TRUE(com.is_ok()) << com.message();
    body();
  });
  thread.join();
}

// versioned_program.exe, running until the object goes.
class Child {
 public:
  Child() {
    std::u16string path = utf8_to_utf16(test_program_path(kChildName));
    std::u16string command_line = u"\"" + path + u"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(reinterpret_cast<const wchar_t*>(path.c_str()),
                          reinterpret_cast<wchar_t*>(command_line.data()), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
      ADD_FAILURE() << win32_error_text("CreateProcessW", ::GetLastError());
      return;
    }
    process_.reset(started.hProcess);
    UniqueHandle thread(started.hThread);
    id_ = started.dwProcessId;
  }
  ~Child() { end(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::uint32_t id() const { return id_; }
  // The child's exit code once it ended; nullopt when it runs on after the
  // test's own time-out would have stopped the test.
  std::optional<DWORD> exit_code() const {
    if (::WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
    return code;
  }
  // Ends the child and lets go of it, so its id names no process any more.
  void end() {
    if (!process_) return;
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), 10000);
    process_.reset();
  }

 private:
  UniqueHandle process_;
  std::uint32_t id_ = 0;
};

// The reading of `id` once its total reaches `at_least`. How long a loaded
// machine takes to give the process that much is no business of the test:
// only the test's own time-out bounds the wait.
std::optional<ProcessTimes> times_reaching(Win32Processes& processes, std::uint32_t id,
                                           std::int64_t at_least) {
  std::optional<ProcessTimes> times = processes.read_process_times(id);
  while (times && total(*times) < at_least) {
    ::Sleep(20);
    times = processes.read_process_times(id);
  }
  return times;
}

TEST(Win32ProcessesTest, OwnTimesRiseWhileTheTestIsBusy) {
  Win32Processes processes;
  const std::optional<ProcessTimes> before = processes.read_process_times(::GetCurrentProcessId());
  ASSERT_TRUE(before.has_value());
  EXPECT_GE(before->kernel_100ns, 0);
  EXPECT_GE(before->user_100ns, 0);
  std::optional<ProcessTimes> after = before;
  volatile unsigned spin = 0;
  // Spins until the system counts some of it, however loaded it is.
  while (after && total(*after) <= total(*before)) {
    for (unsigned i = 0; i < 1000000; ++i) spin = spin + i;
    after = processes.read_process_times(::GetCurrentProcessId());
  }
  ASSERT_TRUE(after.has_value());
  EXPECT_GT(total(*after), total(*before));
  EXPECT_GT(after->user_100ns + after->kernel_100ns, 0);
}

TEST(Win32ProcessesTest, ReadsAChildsTimesAndNothingOnceItEnded) {
  Win32Processes processes;
  Child child;
  ASSERT_NE(child.id(), 0u);
  // The child stops being busy at 50 ms of processor time.
  const std::optional<ProcessTimes> busy = times_reaching(processes, child.id(), 500000);
  ASSERT_TRUE(busy.has_value());
  EXPECT_GE(total(*busy), 500000);
  child.end();
  // The system may let go of an ended process a moment after its last handle
  // closed (Wine does within a second): until then it can still be opened.
  const ULONGLONG start = ::GetTickCount64();
  while (processes.read_process_times(child.id()) && ::GetTickCount64() - start < 60000) {
    ::Sleep(20);
  }
  EXPECT_EQ(processes.read_process_times(child.id()), std::nullopt);
}

TEST(Win32ProcessesTest, AnIdThatNamesNoProcessGivesNothing) {
  Win32Processes processes;
  EXPECT_EQ(processes.read_process_times(0x7FFFFFFC), std::nullopt);
}

bool same_path(const std::string& a, const std::string& b) {
  return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(utf8_to_utf16(a).c_str()), -1,
                              reinterpret_cast<const wchar_t*>(utf8_to_utf16(b).c_str()), -1,
                              TRUE) == CSTR_EQUAL;
}

TEST(Win32ProcessesTest, TheListHoldsTheTestAndItsChildWithOwnerSessionAndPath) {
  Child child;
  ASSERT_NE(child.id(), 0u);
  Win32Processes processes;
  std::vector<ProcessEntry> listed = {{1, 0, "stale", "stale.exe", std::nullopt}};
  const Status status = processes.list_processes(listed);
  ASSERT_TRUE(status.is_ok()) << status.message();
  const auto find = [&listed](std::uint32_t id) {
    return std::find_if(listed.begin(), listed.end(),
                        [id](const ProcessEntry& p) { return p.process_id == id; });
  };
  const auto own = find(::GetCurrentProcessId());
  ASSERT_NE(own, listed.end());
  EXPECT_EQ(own->image_name, own_image_name());
  DWORD session = 0;
  ASSERT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &session));
  EXPECT_EQ(own->session_id, session);
  wchar_t user[256];
  DWORD user_length = std::size(user);
  ASSERT_TRUE(::GetUserNameW(user, &user_length));
  EXPECT_EQ(own->user_name, utf16_to_utf8(reinterpret_cast<const char16_t*>(user)));
  ASSERT_TRUE(own->executable_path.has_value());
  EXPECT_TRUE(same_path(*own->executable_path, test_program_path(own_image_name())))
      << *own->executable_path;

  const auto listed_child = find(child.id());
  ASSERT_NE(listed_child, listed.end());
  EXPECT_EQ(listed_child->image_name, kChildName);
  EXPECT_EQ(listed_child->user_name, own->user_name);
  ASSERT_TRUE(listed_child->executable_path.has_value());
  EXPECT_TRUE(same_path(*listed_child->executable_path, test_program_path(kChildName)));
  EXPECT_EQ(find(1), listed.end()) << "the list is replaced whole";
}

TEST(Win32ProcessesTest, TerminationEndsTheChildWithCodeOneAndRefusesAnIdOfNoProcess) {
  Child child;
  ASSERT_NE(child.id(), 0u);
  Win32Processes processes;
  EXPECT_TRUE(processes.terminate_process(child.id()));
  EXPECT_EQ(child.exit_code(), 1u);
  EXPECT_FALSE(processes.terminate_process(0x7FFFFFFC));
}

TEST(Win32ProcessesTest, FindsItsOwnInstanceWithItsCommandLine) {
  on_com_thread([] {
    Win32Processes processes;
    std::vector<ProcessInstance> found = {{1, "stale", std::nullopt}};
    const Status query = processes.query_processes_named(own_image_name(), found);
    ASSERT_TRUE(query.is_ok()) << query.message();
    const auto own = std::find_if(found.begin(), found.end(), [](const ProcessInstance& p) {
      return p.process_id == ::GetCurrentProcessId();
    });
    ASSERT_NE(own, found.end());
    ASSERT_TRUE(own->command_line.has_value());
    EXPECT_NE(own->command_line->find(own_image_name()), std::string::npos) << *own->command_line;
    // Wine has no ExecutablePath; Windows gives the program's path.
    if (own->executable_path) {
      EXPECT_EQ(
          CompareStringOrdinal(
              reinterpret_cast<const wchar_t*>(utf8_to_utf16(*own->executable_path).c_str()), -1,
              reinterpret_cast<const wchar_t*>(
                  utf8_to_utf16(test_program_path(own_image_name())).c_str()),
              -1, TRUE),
          CSTR_EQUAL);
    }
  });
}

TEST(Win32ProcessesTest, FindsAChildByItsNameInAnyLetterCase) {
  Child child;
  on_com_thread([&child] {
    Win32Processes processes;
    for (const char* name : {"versioned_program.exe", "VERSIONED_Program.EXE"}) {
      std::vector<ProcessInstance> found;
      const Status query = processes.query_processes_named(name, found);
      ASSERT_TRUE(query.is_ok()) << query.message();
      ASSERT_EQ(found.size(), 1u) << name;
      EXPECT_EQ(found[0].process_id, child.id());
    }
  });
}

TEST(Win32ProcessesTest, ANameThatMatchesNothingSucceedsWithNone) {
  on_com_thread([] {
    Win32Processes processes;
    std::vector<ProcessInstance> found = {{1, "stale", std::nullopt}};
    const Status query = processes.query_processes_named("no-such-program.exe", found);
    ASSERT_TRUE(query.is_ok()) << query.message();
    EXPECT_TRUE(found.empty());
  });
}

// Names that would end the literal early, or widen the condition, if they
// became part of the query's text. None is a running process's name.
TEST(Win32ProcessesTest, QuotesAndBackslashesInANameAreMatchedAsItsValue) {
  const std::string own = own_image_name();
  struct Case {
    std::string name;
    bool both_quotes;  // Wine's WQL reads no escaped quote: the query fails
  };
  const std::vector<Case> cases = {
      {"it's.exe", false},
      {"'", false},
      {"\"", false},
      {"\\", false},
      {"\\'", false},
      {"\\\"", false},
      {"a\\b.exe", false},
      {"a\"b.exe", false},
      {own + "' OR Name <> '", false},
      {own + "\" OR Name <> \"", false},
      {"x' OR Name LIKE '%", false},
      {own + "\\", false},
      {std::string(own).append(1, '\0').append("' OR Name <> '"), false},
      {"' OR Name <> \"x\" OR Name <> '", true},
      {own + "\\' OR Name <> \"'\"", true},
  };
  on_com_thread([&cases] {
    Win32Processes processes;
    for (const Case& c : cases) {
      std::vector<ProcessInstance> found;
      const Status query = processes.query_processes_named(c.name, found);
      if (!c.both_quotes) {
        EXPECT_TRUE(query.is_ok()) << c.name << ": " << query.message();
      }
      EXPECT_TRUE(found.empty()) << c.name << ": " << found.size() << " instances";
    }
  });
}

TEST(Win32ProcessesTest, AQueryOutsideComFailsWithTheCallAndItsHresult) {
  std::thread thread([] {
    Win32Processes processes;
    std::vector<ProcessInstance> found = {{1, "stale", std::nullopt}};
    const Status query = processes.query_processes_named("explorer.exe", found);
    ASSERT_FALSE(query.is_ok());
    EXPECT_EQ(query.message().rfind("CoCreateInstance(WbemLocator): ", 0), 0u) << query.message();
    EXPECT_NE(query.message().find("(0x800401F0)"), std::string::npos) << query.message();
    EXPECT_TRUE(found.empty());
  });
  thread.join();
}

TEST(Win32WmiTest, StringLiteralsEscapeWhatWouldEndThem) {
  struct Case {
    std::u16string value;
    std::u16string literal;
  };
  const std::vector<Case> cases = {
      {u"", u"''"},
      {u"game.exe", u"'game.exe'"},
      {u"it's.exe", u"\"it's.exe\""},
      {u"a\"b", u"'a\"b'"},
      {u"a\\b", u"'a\\\\b'"},
      {u"\\'", u"\"\\\\'\""},
      {u"'\"", u"'\\'\"'"},
      {u"jogo çá.exe", u"'jogo çá.exe'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wql_string_literal(c.value), c.literal) << utf16_to_utf8(c.value);
  }
}

}  // namespace
}  // namespace platform::win32
