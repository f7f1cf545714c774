// The website filter on the Windows diverter, under Wine, run by
// windivert_loader_test.sh: WinDivertAbsentFilter with no WinDivert.dll beside
// the program, WinDivertStandInFilter beside the stand-in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "monitor/filter/sni_filter.h"
#include "monitor/filter/testing/fake_diverter.h"
#include "monitor/filter/testing/packets.h"
#include "platform/packet_headers.h"
#include "platform/win32/testing/windivert_stand_in_control.h"
#include "platform/win32/windivert_diverter.h"

namespace {

using platform::win32::testing::sent_address;
using platform::win32::testing::served_address;

class FilterOnWinDivert : public ::testing::Test {
 protected:
  platform::win32::WinDivertDiverter diverter_;
  filter::testing::FakeSteadyClock clock_;
  filter::testing::RecordingStreams streams_;
};

using WinDivertAbsentFilter = FilterOnWinDivert;
using WinDivertStandInFilter = FilterOnWinDivert;

TEST_F(WinDivertAbsentFilter, StartRefusesWithTheLineNamingTheLibrary) {
  filter::SniFilter sni_filter(diverter_, clock_, streams_);
  EXPECT_FALSE(sni_filter.start());
  EXPECT_FALSE(sni_filter.running());
  EXPECT_EQ(streams_.output(),
            "[SNI-Filter] WinDivert.dll não disponível — filtro de rede desativado.\n");
}

TEST_F(WinDivertStandInFilter, PassesAndResetsThroughTheLibrary) {
  using namespace platform::win32::testing;
  ASSERT_TRUE(diverter_.available());
  StandIn stand_in;
  ASSERT_TRUE(stand_in.find());
  {
    filter::SniFilter sni_filter(diverter_, clock_, streams_);
    sni_filter.set_blocked_domains(std::vector<std::string>{"example.com"});
    ASSERT_TRUE(sni_filter.start());
    ASSERT_TRUE(eventually([&] { return stand_in.calls().receives_waiting == 1; }));

    filter::testing::Segment other;
    other.payload = "not a request";
    const std::vector<std::uint8_t> passing = filter::testing::make_packet(other).bytes;
    const std::uint32_t bits = kOutbound | kIpChecksum | kTcpChecksum;
    stand_in.serve(passing, served_address(bits, 7, 3));
    filter::testing::Segment hello;
    hello.source_port = 50001;
    hello.payload = filter::testing::client_hello("www.example.com");
    const std::vector<std::uint8_t> blocked = filter::testing::make_packet(hello).bytes;
    stand_in.serve(blocked, served_address(bits, 7, 3));
    // An encrypted-DNS endpoint the set does not name, and DNS over TLS.
    hello.source_port = 50002;
    hello.payload = filter::testing::client_hello("dns.google");
    const std::vector<std::uint8_t> endpoint = filter::testing::make_packet(hello).bytes;
    stand_in.serve(endpoint, served_address(bits, 7, 3));
    other.source_port = 50003;
    other.destination_port = 853;
    const std::vector<std::uint8_t> over_tls = filter::testing::make_packet(other).bytes;
    stand_in.serve(over_tls, served_address(bits, 7, 3));
    ASSERT_TRUE(eventually([&] { return stand_in.sent().size() == 4; }));

    const std::vector<SentPacket> sent = stand_in.sent();
    EXPECT_EQ(sent[0].bytes, passing);
    EXPECT_EQ(sent[0].address, sent_address(bits, 7, 3));  // as it came
    EXPECT_EQ(sent[1].bytes, platform::reset_answering(blocked).value());
    EXPECT_EQ(sent[1].address, sent_address(0, 7, 3));  // inbound, on the client's interface
    EXPECT_EQ(sent[2].bytes, platform::reset_answering(endpoint).value());
    EXPECT_EQ(sent[3].bytes, platform::reset_answering(over_tls).value());
  }
  EXPECT_EQ(streams_.output(),
            "[SNI-Filter] Ligado ao WinDivert (modo bloqueio ativo).\n"
            "[SNI-Filter] Ligação bloqueada: www.example.com\n"
            "[SNI-Filter] Ligação bloqueada: dns.google\n"
            "[SNI-Filter] Ligação bloqueada: DNS sobre TLS (porta 853)\n");
  const StandInCalls calls = stand_in.calls();
  EXPECT_EQ(calls.filter, filter::kDivertFilter);
  EXPECT_EQ(calls.shutdowns, 1);
  EXPECT_EQ(calls.closes, 1);
  EXPECT_EQ(calls.foreign_handle_calls, 0);
}

}  // namespace
