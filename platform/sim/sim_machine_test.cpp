/*
 * Exercises an in-memory model of a Windows machine: its sessions, accounts, processes, processor
 * time, file version resources, message boxes and injected failures, and its JSON form. A test
 * that needs a machine builds its own, drives it through the public controls, then compares its
 * plain data members with literal expected values. Many of those values are ids and pids handed
 * out by counters, so they depend on the exact order of the calls before them. Rules with many
 * variants are written as tables of cases run by one loop at the end of the test. The JSON tests
 * load a machine back from its saved text and compare it whole.
 */
#include "platform/sim/sim_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace platform::sim {
namespace {

constexpr auto kActive = SessionState::kActive;
constexpr auto kDisconnected = SessionState::kDisconnected;
constexpr auto kListen = SessionState::kListen;

// The sessions every new machine has.
const SimSession kServices{0, "Services", kDisconnected, ""};
// Expected lists end with this row: users' sessions stand between the services session and the
// listener, and the comparison is by position.
const SimSession kListener{65536, "RDP-Tcp", kListen, ""};

TEST(SimMachine, NewMachineHasTheSystemSessionsAndBuiltInAccounts) {
  const SimMachine m;
  EXPECT_EQ(m.sessions, (std::vector<SimSession>{kServices, kListener}));
  std::vector<std::string> names;
  for (const SimAccount& a : m.accounts) {
    EXPECT_FALSE(a.full_name) << a.name;
    EXPECT_TRUE(a.local) << a.name;
    // Comparing two booleans checks both directions: Administrator must be an admin, and no other
    // built-in account may be one.
    EXPECT_EQ(a.admin, a.name == "Administrator") << a.name;
    names.push_back(a.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Administrator", "DefaultAccount", "Guest",
                                             "WDAGUtilityAccount"}));
  EXPECT_EQ(m.system_ui_language, 0x0816);
  EXPECT_EQ(m.user_ui_language, 0x0816);
}

// Table of log-on sequences, each run on a fresh machine so that ids start at 1. The expected rows
// show which session is kept, renamed or disconnected, not just which id the last call returned.
TEST(SimMachine, LogOnRules) {
  struct Case {
    const char* name;
    // Steps may hold expectations of their own, mostly on the id that log_on returns.
    std::function<void(SimMachine&)> steps;
    std::vector<SimSession> expected;  // besides sessions 0 and 65536
  };
  const Case cases[] = {
      {"a local log-on opens a console session",
       [](SimMachine& m) { EXPECT_EQ(m.log_on("ana"), 1u); },
       {{1, "Console", kActive, "ana"}}},
      {"a remote log-on opens an RDP session",
       [](SimMachine& m) { EXPECT_EQ(m.log_on("rui", true), 1u); },
       {{1, "RDP-Tcp#1", kActive, "rui"}}},
      {"a second user at the console disconnects the first (fast user switching)",
       [](SimMachine& m) {
         m.log_on("ana");
         EXPECT_EQ(m.log_on("rui"), 2u);
       },
       {{1, "Console", kDisconnected, "ana"}, {2, "Console", kActive, "rui"}}},
      {"switching back reconnects the first session under its id",
       [](SimMachine& m) {
         m.log_on("ana");
         m.log_on("rui");
         EXPECT_EQ(m.log_on("ana"), 1u);
       },
       {{1, "Console", kActive, "ana"}, {2, "Console", kDisconnected, "rui"}}},
      {"a remote log-on leaves the console as it is",
       [](SimMachine& m) {
         m.log_on("ana");
         // The number in an RDP session's name is its session id, not a count of remote sessions:
         // this is the first remote one, yet it is called RDP-Tcp#2.
         m.log_on("rui", true);
       },
       {{1, "Console", kActive, "ana"}, {2, "RDP-Tcp#2", kActive, "rui"}}},
      {"a disconnected user logging on remotely is reconnected over RDP",
       [](SimMachine& m) {
         m.log_on("ana");
         // Once disconnected, the session can be picked up from elsewhere. It keeps id 1, but its
         // name changes from Console to RDP-Tcp#1.
         EXPECT_TRUE(m.disconnect(1));
         EXPECT_EQ(m.log_on("ana", true), 1u);
       },
       {{1, "RDP-Tcp#1", kActive, "ana"}}},
      {"logging on again at the console keeps the session",
       [](SimMachine& m) {
         m.log_on("ana");
         EXPECT_EQ(m.log_on("ana"), 1u);
       },
       {{1, "Console", kActive, "ana"}}},
      {"after a log-off the next log-on gets a new id",
       [](SimMachine& m) {
         m.log_on("ana");
         // Logging off removes the row altogether, and id 1 is not handed out again even though it
         // is free.
         EXPECT_TRUE(m.log_off(1));
         EXPECT_EQ(m.log_on("ana"), 2u);
       },
       {{2, "Console", kActive, "ana"}}},
      {"disconnect keeps the user; reconnect at the console takes it",
       [](SimMachine& m) {
         m.log_on("ana");
         m.log_on("rui");
         // The console has one active session, so giving it back to session 1 disconnects session
         // 2, just as a log-on by ana would.
         EXPECT_TRUE(m.reconnect(1));
       },
       {{1, "Console", kActive, "ana"}, {2, "Console", kDisconnected, "rui"}}},
      {"a raw session moves the next id past it",
       [](SimMachine& m) {
         // The session is added under a chosen id, so the counter has to jump from 1 to 6;
         // otherwise later log-ons would in time reach 5 and repeat it.
         m.add_session(5, "Console", kActive, "");
         EXPECT_EQ(m.log_on("ana", true), 6u);
       },
       {{5, "Console", kActive, ""}, {6, "RDP-Tcp#6", kActive, "ana"}}},
  };
  for (const Case& c : cases) {
    // Adds the case's name to failures, including those raised inside its steps.
    SCOPED_TRACE(c.name);
    SimMachine m;
    c.steps(m);
    std::vector<SimSession> expected{kServices};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.push_back(kListener);
    EXPECT_EQ(m.sessions, expected);
  }
}

// Each control, in turn on one machine, and the notifications it raises,
// as (event, session) pairs.
TEST(SimMachine, SessionControlsRaiseTheNotificationsOfWindows) {
  using E = SessionEvent;
  using Notices = std::vector<std::pair<E, std::uint32_t>>;
  // All steps share this machine, and each starts from the state the one before it left.
  // Inserting, removing or reordering a step changes what the later ones raise.
  SimMachine m;
  const struct {
    const char* what;
    std::function<void()> control;
    // The exact notifications in the order raised; an empty list means the control must raise
    // none.
    Notices raised;
  } steps[] = {
      {"ana logs on", [&] { m.log_on("ana"); }, {{E::kConsoleConnect, 1}, {E::kSessionLogon, 1}}},
      {"bia takes the console",
       [&] { m.log_on("bia"); },
       {{E::kConsoleDisconnect, 1}, {E::kConsoleConnect, 2}, {E::kSessionLogon, 2}}},
      {"bia locks", [&] { m.lock(2); }, {{E::kSessionLock, 2}}},
      {"a locked session locked again", [&] { m.lock(2); }, {}},
      {"bia unlocks", [&] { m.unlock(2); }, {{E::kSessionUnlock, 2}}},
      {"an unlocked session unlocked again", [&] { m.unlock(2); }, {}},
      {"bia locks, then logs on at the lock screen",
       [&] {
         m.lock(2);
         // The user's session is still active behind the lock screen, so logging on only unlocks
         // it: neither a connect nor a logon notification is raised.
         m.log_on("bia");
       },
       {{E::kSessionLock, 2}, {E::kSessionUnlock, 2}}},
      {"bia is disconnected", [&] { m.disconnect(2); }, {{E::kConsoleDisconnect, 2}}},
      {"a disconnected session disconnected again", [&] { m.disconnect(2); }, {}},
      {"bia reconnects", [&] { m.reconnect(2); }, {{E::kConsoleConnect, 2}}},
      {"an active session reconnected", [&] { m.reconnect(2); }, {}},
      {"ana logs on again to her disconnected session",
       [&] { m.log_on("ana"); },
       {{E::kConsoleDisconnect, 2}, {E::kConsoleConnect, 1}}},
      {"rui logs on remotely",
       [&] { m.log_on("rui", true); },
       {{E::kRemoteConnect, 3}, {E::kSessionLogon, 3}}},
      {"rui is disconnected", [&] { m.disconnect(3); }, {{E::kRemoteDisconnect, 3}}},
      {"rui reconnects", [&] { m.reconnect(3); }, {{E::kRemoteConnect, 3}}},
      {"rui logs off", [&] { m.log_off(3); }, {{E::kSessionLogoff, 3}}},
      {"controls of a missing session",
       [&] {
         // Session 3 went away with rui's log-off in the step before, so none of these calls has
         // anything to act on.
         m.lock(3);
         m.unlock(3);
         m.disconnect(3);
         m.reconnect(3);
         m.log_off(3);
       },
       {}},
  };
  for (const auto& step : steps) {
    // Notices are numbered from 1 in the order raised, so the running total is also the latest
    // number. After ana's log-on it is 2, and bia's step then picks out numbers 3, 4 and 5.
    const std::uint64_t before = m.notices_raised;
    step.control();
    Notices raised;
    for (const SimSessionNotice& n : m.session_notices) {
      if (n.sequence > before) raised.emplace_back(static_cast<E>(n.event), n.session_id);
    }
    EXPECT_EQ(raised, step.raised) << step.what;
    // Checks the running total as well as the list, because the list keeps only the latest
    // notices.
    EXPECT_EQ(m.notices_raised, before + step.raised.size()) << step.what;
  }
  // Ana's return to the console left bia's session disconnected, and her earlier unlock still
  // holds. No step logs session 2 off, so the lookup finds it.
  EXPECT_TRUE(m.find_session(2)->locked == false &&
              m.find_session(2)->state == SessionState::kDisconnected);
}

TEST(SimMachine, ALockedSessionStaysActiveAndOnlyTheLatestNoticesAreKept) {
  SimMachine m;
  const std::uint32_t id = m.log_on("ana");
  for (int i = 0; i < 40; ++i) {
    m.lock(id);
    // Being locked is a flag beside the state, not a state of its own.
    EXPECT_EQ(m.find_session(id)->state, SessionState::kActive);
    m.unlock(id);
  }
  // The log-on raises 2 notices (console connect and logon), and 40 rounds of lock and unlock
  // raise 80 more.
  EXPECT_EQ(m.notices_raised, 82u);
  // Fatal on a mismatch, so that front() and back() are not called on an empty list.
  ASSERT_EQ(m.session_notices.size(), SimMachine::kKeptSessionNotices);
  // When the last K of 82 notices are kept, the oldest one left has number 82 - K + 1. Dropping
  // old notices must not renumber the rest.
  EXPECT_EQ(m.session_notices.front().sequence, 82u - SimMachine::kKeptSessionNotices + 1);
  EXPECT_EQ(m.session_notices.back().sequence, 82u);
}

TEST(SimMachine, SessionControlsOnMissingOrSystemSessions) {
  SimMachine m;
  EXPECT_FALSE(m.log_off(7));
  EXPECT_FALSE(m.disconnect(7));
  EXPECT_FALSE(m.reconnect(7));
  // The result tells whether the session exists, not whether anything changed; the next check
  // shows that the listener is still listening.
  EXPECT_TRUE(m.disconnect(65536)) << "a listener exists, but is not connected";
  EXPECT_EQ(m.sessions, (std::vector<SimSession>{kServices, kListener}));
  // The services session is disconnected and so looks like one to reconnect. Had log_on taken it,
  // the id would be 0.
  EXPECT_EQ(m.log_on("ana"), 1u) << "the services session is no one's to reconnect";
}

TEST(SimMachine, AccountControls) {
  SimMachine m;
  // Drops the built-in accounts so that the final comparison lists only what this test adds.
  m.accounts.clear();
  m.add_account("ana", "Ana Silva");
  m.add_account("CORP\\rui", std::nullopt, false);
  // The new entry takes over whole: the full name "Ana Silva" is gone, while ana stays ahead of
  // the accounts added after her.
  m.add_account("ana", std::nullopt);  // replaces, in place
  m.add_account("bea");
  EXPECT_TRUE(m.set_full_name("bea", "Beatriz"));
  EXPECT_FALSE(m.set_full_name("nobody", "X"));
  EXPECT_TRUE(m.remove_account("CORP\\rui"));
  EXPECT_FALSE(m.remove_account("CORP\\rui"));
  EXPECT_EQ(m.accounts,
            (std::vector<SimAccount>{{"ana", std::nullopt, true}, {"bea", "Beatriz", true}}));
}

// Failures are queued with a count and taken one at a time. Operation and program must both match,
// so a failure meant for one tool's exit leaves its start, and other tools, alone.
TEST(SimMachine, InjectedFailuresAreUsedUpOneCallAtATime) {
  SimMachine m;
  const SimFailure tsdiscon(SimOp::kToolExit, "tsdiscon");
  m.fail_next(SimOp::kQueryUserName, 2);
  m.fail_next(tsdiscon);
  EXPECT_TRUE(m.take_failure(SimOp::kQueryUserName));
  EXPECT_TRUE(m.take_failure(SimOp::kQueryUserName));
  EXPECT_FALSE(m.take_failure(SimOp::kQueryUserName));
  EXPECT_FALSE(m.take_failure(SimOp::kEnumerateSessions));
  EXPECT_FALSE(m.take_failure({SimOp::kToolStart, "tsdiscon"})) << "another operation";
  EXPECT_FALSE(m.take_failure({SimOp::kToolExit, "tasklist"})) << "another program";
  m.fail_next(tsdiscon, 0);
  EXPECT_FALSE(m.take_failure(tsdiscon)) << "a count of 0 clears the failure";
  // An entry whose count has run out is removed rather than kept at zero, so the used-up
  // kQueryUserName failure leaves nothing behind either.
  EXPECT_TRUE(m.failures.empty());
}

TEST(SimMachine, EveryFailureRoundTripsThroughItsName) {
  // Walks the name table itself, so an operation added there is covered without touching this
  // test.
  for (const SimOpName& row : kSimOpNames) {
    // Only per-program operations carry a program, and the constructor throws if one is missing or
    // not wanted.
    const SimFailure failure = row.per_program ? SimFailure(row.op, "tsdiscon") : row.op;
    const std::string name = failure_name(failure);
    EXPECT_EQ(name, std::string(row.name) + (row.per_program ? ":tsdiscon" : "")) << row.name;
    EXPECT_EQ(failure_from_name(name), failure) << name;
  }
}

TEST(SimMachine, FailureOperationNames) {
  // The program part may contain a space, as in "tool:my tool".
  for (const char* name : {"enumerate_sessions", "send_message", "user_default_ui_language",
                           "fill_random", "set_thread_execution_state", "tool:tsdiscon",
                           "tool:tasklist", "tool_start:tsdiscon", "tool:my tool"}) {
    EXPECT_TRUE(failure_from_name(name)) << name;
  }
  // Names match exactly: case counts and a trailing space is not trimmed. The tool operations need
  // a program, given in lower case without directory or .exe, and the other operations accept no
  // suffix, not even a bare colon.
  for (const char* name :
       {"", "tool:", "enumerate", "Send_Message", "send_message:", "send_message:tsdiscon", "tool",
        "tool_start", "tool:TSDISCON", "tool:tsdiscon.exe", "tool:C:\\Windows\\tsdiscon",
        "tool:bin/tsdiscon", "fill_random ", "tools:tsdiscon"}) {
    EXPECT_FALSE(failure_from_name(name)) << name;
  }
}

TEST(SimMachine, FailuresNamingNoCallThatCanTakeThemAreRefused) {
  // Each construction is wrapped in a function so that it throws inside EXPECT_THROW; built
  // directly in the array, the first would end the test before the loop.
  const std::function<SimFailure()> cases[] = {
      [] { return SimFailure(SimOp::kToolExit); },
      [] { return SimFailure(SimOp::kToolStart); },
      [] { return SimFailure(SimOp::kSendMessage, "tsdiscon"); },
      [] { return SimFailure(SimOp::kToolExit, ""); },
      [] { return SimFailure(SimOp::kToolExit, "TSDISCON"); },
      [] { return SimFailure(SimOp::kToolExit, "tsdiscon.exe"); },
      [] { return SimFailure(SimOp::kToolExit, "C:\\Windows\\tsdiscon"); },
  };
  for (const auto& make : cases) EXPECT_THROW(make(), std::invalid_argument);
}

TEST(SimMachine, ToolNameIsTheFileNameInLowerCaseWithoutExe) {
  struct Case {
    const char* path;
    const char* name;
  };
  // Both kinds of slash end a directory. One .exe at most is removed, so "x.exe.exe" gives
  // "x.exe", and a bare ".exe" stays because nothing would be left of it. A path ending in a slash
  // has no file name and gives "".
  for (const Case c : {Case{"tsdiscon", "tsdiscon"}, Case{"C:\\Windows\\TSDISCON.EXE", "tsdiscon"},
                       Case{"bin/TaskList.exe", "tasklist"}, Case{".exe", ".exe"},
                       Case{"x.exe.exe", "x.exe"}, Case{"C:\\Tools\\", ""}}) {
    EXPECT_EQ(tool_name(c.path), c.name) << c.path;
    // A valid tool name is one that tool_name leaves unchanged and that is not empty: "tsdiscon"
    // qualifies, "bin/TaskList.exe" does not.
    EXPECT_EQ(is_tool_name(c.path), std::string(c.path) == c.name && *c.name != '\0') << c.path;
  }
}

// Image, user and session of each process, in order.
std::vector<std::string> process_rows(const SimMachine& m) {
  std::vector<std::string> rows;
  for (const SimProcess& p : m.processes) {
    // Gives rows such as "44 explorer.exe ana 1", with the pid first, so the comparisons also pin
    // down pids and start order.
    rows.push_back(std::to_string(p.pid) + " " + p.image + " " + p.user + " " +
                   std::to_string(p.session_id));
  }
  return rows;
}

TEST(SimMachine, ANewMachineRunsTheSystemsProcessesInSessionZero) {
  const SimMachine m;
  EXPECT_EQ(process_rows(m),
            (std::vector<std::string>{
                "0 System Idle Process SYSTEM 0", "4 System SYSTEM 0", "8 Registry SYSTEM 0",
                "12 smss.exe SYSTEM 0", "16 csrss.exe SYSTEM 0", "20 wininit.exe SYSTEM 0",
                "24 services.exe SYSTEM 0", "28 lsass.exe SYSTEM 0", "32 svchost.exe SYSTEM 0"}));
  EXPECT_EQ(m.process_domain(m.processes[1]), "NT AUTHORITY");
}

TEST(SimMachine, SessionsStartAndEndTheirProcesses) {
  SimMachine m;
  // Later counts and offsets are relative to this, so they hold if the list of system processes
  // grows; the literal pids below do not.
  const std::size_t system = m.processes.size();
  m.log_on("ana");
  m.log_on("rui", true);
  const std::vector<std::string> rows = process_rows(m);
  EXPECT_EQ(std::vector<std::string>(rows.begin() + system, rows.end()),
            (std::vector<std::string>{"36 csrss.exe SYSTEM 1", "40 winlogon.exe SYSTEM 1",
                                      "44 explorer.exe ana 1", "48 csrss.exe SYSTEM 2",
                                      "52 winlogon.exe SYSTEM 2", "56 explorer.exe rui 2"}));
  // The third process after the system's own is ana's explorer.exe, the first one here that runs
  // as a user rather than as SYSTEM.
  EXPECT_EQ(m.process_domain(m.processes[system + 2]), "DESKTOP-FAMILIA");

  m.log_on("rui");  // fast user switching: ana's session stays, with her processes
  m.log_on("ana");  // back to hers: reconnected, no second shell
  // Three sessions with three processes each. Rui's remote session 2 is still active, so his
  // console log-on opens session 3 instead of reconnecting, and ana's return starts nothing.
  EXPECT_EQ(m.processes.size(), system + 9) << "rui's console session is new";
  EXPECT_TRUE(m.log_off(1));
  for (const SimProcess& p : m.processes) EXPECT_NE(p.session_id, 1u) << p.image;
  EXPECT_EQ(m.processes.size(), system + 6);
}

TEST(SimMachine, StartProcessPicksTheUsersSession) {
  SimMachine m;
  m.log_on("ana");                       // 1, disconnected below
  m.log_on("rui");                       // 2, takes the console
  EXPECT_EQ(m.log_on("ana", true), 1u);  // ana again, over RDP: 1 is Active
  // Leaves ana with a disconnected session only; a process started for her must still find it.
  EXPECT_TRUE(m.disconnect(1));
  const std::uint32_t in_disconnected = m.start_process("ana", "a.exe");
  m.log_on("ana", true);
  const std::uint32_t pid = m.start_process("rui", "game.exe", 0.25, "game --full", "C:\\g.exe");
  const std::uint32_t system_pid = m.start_process("SYSTEM", "updater.exe");
  EXPECT_EQ(m.find_process(in_disconnected)->session_id, 1u);
  // Taken after the last successful start_process, since adding to the process list could move its
  // elements.
  const SimProcess& game = *m.find_process(pid);
  EXPECT_EQ(game.session_id, 2u);
  EXPECT_EQ(game.pid % 4, 0u);
  EXPECT_EQ(game.busy_rate, 0.25);
  EXPECT_EQ(game.command_line, "game --full");
  EXPECT_EQ(game.executable_path, "C:\\g.exe");
  EXPECT_FALSE(game.is_protected);
  // SYSTEM never logs on, so its processes go to the services session.
  EXPECT_EQ(m.find_process(system_pid)->session_id, 0u);
  EXPECT_GT(system_pid, pid) << "pids grow from a counter";

  // A user without a session, an empty user, an empty image and a bad rate are all refused. NaN
  // has a case of its own because every ordered comparison with it is false, so a plain "less than
  // zero" test would let it pass.
  const std::function<void()> refused[] = {
      [&m] { m.start_process("bea", "x.exe"); },
      [&m] { m.start_process("", "x.exe"); },
      [&m] { m.start_process("ana", ""); },
      [&m] { m.start_process("ana", "x.exe", -1); },
      [&m] { m.start_process("ana", "x.exe", std::nan("")); },
      [&m, pid] { m.set_process_busy(pid, -0.5); },
  };
  const SimMachine before = m;
  for (const auto& call : refused) EXPECT_THROW(call(), std::invalid_argument);
  // A refused call must leave no trace, such as a process already added to the list.
  EXPECT_EQ(m, before);
}

// Processor time is not ticked forward but worked out on request: a stored amount plus the rate
// times the seconds since it was stored, in units of 100 ns, 10,000,000 to the second.
TEST(SimMachine, ProcessorTimeFollowsTheClockAndTheRate) {
  SimMachine m;
  m.log_on("ana");
  const std::uint32_t pid = m.start_process("ana", "game.exe", 0.5);
  const SimProcess& p = *m.find_process(pid);
  // One second at rate 0.5 is half a second of processor time.
  EXPECT_EQ(p.cpu_100ns_at(kDefaultStart + 1), 5'000'000);
  // A moment before the process started gives 0, not a negative time.
  EXPECT_EQ(p.cpu_100ns_at(kDefaultStart - 60), 0);
  m.clock.rebase(kDefaultStart + 100, 0);
  // The time used so far has to be stored before the rate changes, or the new rate would apply to
  // the past too: 100 s at 0.5 is 50 s, or 500,000,000 units.
  EXPECT_TRUE(m.set_process_busy(pid, 1.5));
  EXPECT_EQ(p.cpu_100ns, 500'000'000) << "rebased at the change";
  EXPECT_EQ(p.cpu_since, kDefaultStart + 100);
  // Two more seconds at 1.5 add 3 s: 500,000,000 + 30,000,000.
  EXPECT_EQ(p.cpu_100ns_at(kDefaultStart + 102), 530'000'000);
  EXPECT_TRUE(m.set_process_cpu(pid, 7));
  // Setting the time restarts the count from the clock's present moment and keeps the rate: 7 + 1
  // s at 1.5.
  EXPECT_EQ(p.cpu_100ns_at(kDefaultStart + 101), 15'000'007);
}

TEST(SimMachine, VersionResourcesAreFoundUnderAnySpellingOfThePath) {
  SimMachine m;
  m.set_version_resource("C:\\Games\\Game.exe", SimVersionResource::with_description("Old"));
  // Paths are compared without regard to case, so this replaces the first entry, and its spelling
  // becomes the stored key.
  m.set_version_resource("c:\\games\\GAME.EXE", SimVersionResource::with_description("New"));
  ASSERT_EQ(m.version_resources.size(), 1u) << "one file";
  EXPECT_EQ(m.version_resources.begin()->first, "c:\\games\\GAME.EXE");
  const SimVersionResource* found = m.find_version_resource("C:\\GAMES\\game.exe");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->strings.at("\\StringFileInfo\\040904b0\\FileDescription"), "New");
  // Language and code page are written as four lower-case hex digits each, zeros included, so
  // 0x04E4 becomes "04e4".
  EXPECT_EQ(SimVersionResource::description_path({0x0816, 0x04E4}),
            "\\StringFileInfo\\081604e4\\FileDescription");
  EXPECT_FALSE(m.remove_version_resource("C:\\Games\\Other.exe"));
  EXPECT_TRUE(m.remove_version_resource("C:\\Games\\game.exe"));
  EXPECT_EQ(m.find_version_resource("C:\\Games\\Game.exe"), nullptr);
}

// Sets fields to values unlike their defaults, since a field the writer forgot would otherwise
// load as its default and still compare equal.
TEST(SimMachine, JsonRoundTripKeepsEveryField) {
  SimMachine m;
  m.log_on("ana");
  m.log_on("rui", true);
  m.add_session(9, "", SessionState::kDown, "");
  m.add_account("ana", "Ana Sílvia");
  m.add_account("CORP\\rui", std::nullopt, false);
  m.add_account("pai", std::nullopt, true, true);
  m.account_rights["SeTimeZonePrivilege"] = {"S-1-5-32-544"};
  // A right held by nobody must come back as an empty list, not as a missing key.
  m.account_rights["SeShutdownPrivilege"] = {};
  m.system_ui_language = 0x0409;
  m.user_ui_language = std::nullopt;
  m.fail_next(SimOp::kSendMessage, 3);
  m.fail_next({SimOp::kToolStart, "tasklist"});
  // The quotes and comma in the image name need correct escaping to survive.
  const std::uint32_t pid =
      m.start_process("ana", "jogo \"x\", y.exe", 0.75, std::nullopt, "C:\\Jogo.exe", true);
  m.find_process(pid)->memory_kb = 123'456;
  m.set_process_cpu(pid, 42);
  SimVersionResource resource = SimVersionResource::with_description("Jogo");
  resource.translations.push_back({0x0816, 0x04e4});
  m.set_version_resource("C:\\Jogo.exe", resource);
  m.set_version_resource("C:\\Bare.exe", SimVersionResource{});
  m.fail_next(SimOp::kOpenProcess, 2);
  m.clock = {1772463600.25, 1700000000.5, 60, -180};
  m.lock(1);
  // Makes sure there are notices to save; two empty lists would compare equal and prove nothing.
  ASSERT_FALSE(m.session_notices.empty());
  m.clipboard_text = "Código\n";
  m.open_message_box("Título", "linha 1\n\nlinha 3", 4160);
  m.open_message_box("closed", "", 0);
  // Closes the newest box, so the highest id left is 1. Only a saved counter can make the next box
  // number 3 after loading.
  m.close_message_box(2);
  EXPECT_EQ(machine_from_json(machine_to_json(m)), m);
  EXPECT_EQ(machine_from_json(machine_to_json(m)).open_message_box("", "", 0), 3u)
      << "a box's id is never used again";
  EXPECT_EQ(
      nlohmann::json::parse(machine_to_json(m))["failures"],
      nlohmann::json::parse(R"({"open_process": 2, "send_message": 3, "tool_start:tasklist": 1})"))
      << "failures are kept by name";
  EXPECT_EQ(machine_from_json("{}"), SimMachine()) << "missing fields keep their defaults";
  const SimMachine older = machine_from_json(R"({"sessions": [], "next_session_id": 3})");
  EXPECT_EQ(older.processes, SimMachine().processes) << "a file from before processes";
  EXPECT_TRUE(older.version_resources.empty());
  const SimMachine edited =
      machine_from_json(R"({"processes": [{"pid": 400, "image": "a.exe"}], "next_pid": 8})");
  EXPECT_EQ(edited.processes[0].user, "");
  // The saved counter, 8, lags behind pid 400, so loading moves it to the next multiple of 4 after
  // the highest pid.
  EXPECT_EQ(edited.next_pid, 404u) << "a new pid never repeats one in use";
  const SimMachine boxes = machine_from_json(R"({"message_boxes": [{"id": 7, "title": "t"}]})");
  EXPECT_EQ(boxes.next_message_box_id, 8u) << "nor a new box's id";
}

TEST(SimMachine, JsonThatIsNotAMachineIsRefused) {
  // Covers text that is not a JSON object, missing required fields, unknown states and failure
  // names, failure counts that are not positive whole numbers, and translations that are not pairs
  // of 16-bit values (70000 is above 65535).
  for (const char* text :
       {"", "not json", "[1, 2]", R"({"sessions": [{"id": 1}]})",
        R"({"sessions": [{"id": 1, "state": "Sleeping"}]})", R"({"failures": {"send_mesage": 1}})",
        R"({"failures": {"tool:": 1}})", R"({"failures": {"send_message": 0}})",
        R"({"failures": {"send_message": "1"}})", R"({"failures": {"send_message": 1.5}})",
        R"({"failures": ["send_message"]})", R"({"processes": [{"image": "a.exe"}]})",
        R"({"processes": [{"pid": 4}]})", R"({"version_resources": [{"strings": {}}]})",
        R"({"version_resources": [{"path": "a", "translations": [[1]]}]})",
        R"({"version_resources": [{"path": "a", "translations": [[1, 70000]]}]})"}) {
    // All of these must surface as std::runtime_error. The JSON library's own exceptions and
    // std::invalid_argument do not derive from it, so the loader has to translate them.
    EXPECT_THROW(machine_from_json(text), std::runtime_error) << text;
  }
}

}  // namespace
}  // namespace platform::sim
