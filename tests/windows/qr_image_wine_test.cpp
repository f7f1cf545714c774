// The QR code as the Windows build encodes and draws it, with the libqrencode
// that tools/windows/build_deps.sh compiles.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "tray/qr_image.h"

namespace tray {
namespace {

TEST(QrImageWindows, SmallestVersionAtLevelM) {
  const struct {
    std::string text;
    int version;
  } cases[] = {{std::string(14, 'a'), 1}, {"https://painel.example", 2}, {std::string(27, 'a'), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QrMatrix m = qr_matrix(c.text);
    EXPECT_EQ(m.version, c.version);
    EXPECT_EQ(m.width, 17 + 4 * c.version);
    EXPECT_EQ(m.modules.size(), static_cast<std::size_t>(m.width) * m.width);
  }
  try {
    qr_matrix(std::string(2332, 'a'));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("QRcode_encodeData: ", 0), 0u) << e.what();
  }
}

// Every module of the drawing, at its pixel centre, has the matrix's colour,
// and the quiet zone is white; scaled, the image has the asked size.
TEST(QrImageWindows, ModuleGridAndSize) {
  const QrMatrix m = qr_matrix("https://painel.example");
  const platform::Image drawn = draw_qr(m);
  ASSERT_EQ(drawn.width, (m.width + 4) * 10);
  for (int my = -2; my < m.width + 2; ++my) {
    for (int mx = -2; mx < m.width + 2; ++mx) {
      const bool inside = mx >= 0 && my >= 0 && mx < m.width && my < m.width;
      const std::uint8_t want = inside && m.dark(mx, my) ? 0 : 255;
      ASSERT_EQ(drawn.at((mx + 2) * 10 + 5, (my + 2) * 10 + 5)[0], want) << mx << "," << my;
    }
  }
  const platform::Image scaled = build_qr_image("https://painel.example", 210);
  EXPECT_EQ(scaled.width, 210);
  EXPECT_EQ(scaled.height, 210);
  EXPECT_EQ(scaled.channels, 3);
  EXPECT_EQ(scaled.pixels.size(), 210u * 210u * 3u);
  EXPECT_EQ(scaled.at(13, 13)[0], 255);
  EXPECT_EQ(scaled.at(14, 14)[0], 0);
}

}  // namespace
}  // namespace tray
