#include "tray/qr_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "common/panel_settings.h"
#include "platform/testing/temp_folder.h"

namespace tray {
namespace {

const std::string kPanelUrl = common::compiled::PANEL_URL;

// Bytes a version holds in 8-bit mode at level M, versions 1 to 10.
int smallest_version_at_m(std::size_t bytes) {
  const std::size_t capacity[] = {14, 26, 42, 62, 84, 106, 122, 152, 180, 213};
  for (std::size_t v = 0; v < std::size(capacity); ++v) {
    if (bytes <= capacity[v]) return static_cast<int>(v) + 1;
  }
  return 0;
}

TEST(QrImage, MatrixHasTheSmallestVersionAtLevelM) {
  const struct {
    std::string text;
    int version;
  } cases[] = {
      {"https://painel.example", 2},  // 22 bytes
      {std::string(14, 'a'), 1},      // the most version 1 holds
      {std::string(15, 'a'), 2},      // one more
      {std::string(26, 'a'), 2},
      {std::string(27, 'a'), 3},
      {std::string(84, 'a'), 5},
      {std::string(85, 'a'), 6},
      {kPanelUrl, smallest_version_at_m(kPanelUrl.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_NE(c.version, 0) << "beyond the table";
    const QrMatrix m = qr_matrix(c.text);
    EXPECT_EQ(m.version, c.version);
    EXPECT_EQ(m.width, 17 + 4 * c.version);
    ASSERT_EQ(m.modules.size(), static_cast<std::size_t>(m.width) * m.width);
    // The top-left finder: a dark 7x7 ring, a light ring inside, a dark 3x3 core,
    // and the light separator beside it.
    EXPECT_TRUE(m.dark(0, 0));
    EXPECT_TRUE(m.dark(6, 0));
    EXPECT_TRUE(m.dark(0, 6));
    EXPECT_FALSE(m.dark(1, 1));
    EXPECT_TRUE(m.dark(3, 3));
    EXPECT_FALSE(m.dark(7, 0));
    EXPECT_TRUE(m.dark(m.width - 1, 0));
    EXPECT_TRUE(m.dark(0, m.width - 1));
  }
}

TEST(QrImage, TextNoVersionHoldsIsAnError) {
  // Version 40 at level M holds 2331 bytes.
  EXPECT_NO_THROW(qr_matrix(std::string(2331, 'a')));
  try {
    qr_matrix(std::string(2332, 'a'));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "QRcode_encodeData: Numerical result out of range");
  }
}

TEST(QrImage, DrawnWithTenPixelsAModuleInsideTwoQuietModules) {
  const QrMatrix m = qr_matrix("https://painel.example");
  const platform::Image image = draw_qr(m);
  ASSERT_EQ(image.width, (25 + 4) * 10);
  ASSERT_EQ(image.height, image.width);
  ASSERT_EQ(image.channels, 3);
  ASSERT_EQ(image.pixels.size(), 290u * 290u * 3u);
  using Px = std::array<std::uint8_t, 4>;
  const Px white{255, 255, 255, 255}, black{0, 0, 0, 255};
  EXPECT_EQ(image.at(19, 19), white);  // quiet zone
  EXPECT_EQ(image.at(20, 20), black);  // module (0, 0)
  EXPECT_EQ(image.at(29, 29), black);
  EXPECT_EQ(image.at(30, 30), white);   // module (1, 1)
  EXPECT_EQ(image.at(269, 20), black);  // module (24, 0)
  EXPECT_EQ(image.at(270, 20), white);
  EXPECT_EQ(image.at(289, 289), white);
}

TEST(QrImage, ScaledToTheAskedSize) {
  using Px = std::array<std::uint8_t, 4>;
  const Px white{255, 255, 255, 255}, black{0, 0, 0, 255};
  // The 290-pixel drawing of a version-2 symbol; module (0, 0) starts at
  // source pixel 20, which (d + 0.5) * 290 / size first reaches at d = first.
  const struct {
    int size;
    int first;
  } cases[] = {{210, 14}, {315, 22}, {290, 20}, {100, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const platform::Image image = build_qr_image("https://painel.example", c.size);
    ASSERT_EQ(image.width, c.size);
    ASSERT_EQ(image.height, c.size);
    ASSERT_EQ(image.channels, 3);
    ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(c.size) * c.size * 3);
    const int last = c.size - 1;
    EXPECT_EQ(image.at(0, 0), white);
    EXPECT_EQ(image.at(last, 0), white);
    EXPECT_EQ(image.at(0, last), white);
    EXPECT_EQ(image.at(last, last), white);
    EXPECT_EQ(image.at(c.first - 1, c.first - 1), white);
    EXPECT_EQ(image.at(c.first, c.first), black);
    EXPECT_EQ(image.at(c.first - 1, c.first), white);
  }
  EXPECT_THROW(build_qr_image("https://painel.example", 0), std::invalid_argument);
  EXPECT_THROW(build_qr_image("https://painel.example", -210), std::invalid_argument);
}

void write_ppm(const std::string& file, const platform::Image& image) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
  ASSERT_TRUE(out.good());
}

// What zbarimg prints on standard output; its standard error (where it also
// reports a missing D-Bus) goes to `errors`.
std::string zbarimg(const std::string& file, const std::string& errors) {
  const std::string command = "zbarimg --raw -q '" + file + "' 2>'" + errors + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string output;
  char buffer[256];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

std::string read_all(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(QrImage, DecodesToTheAddress) {
  ASSERT_EQ(std::system("command -v zbarimg >/dev/null"), 0)
      << "zbarimg is missing: tools/install_deps.sh installs zbar-tools";
  const platform::testing::TempFolder folder;
  const struct {
    std::string text;
    int size;
  } cases[] = {
      {"https://painel.example", 210},
      {"https://painel.example", 315},
      {kPanelUrl, 210},
      {kPanelUrl, 315},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.size));
    const std::string file = folder.file("qr_" + std::to_string(c.size) + ".ppm");
    write_ppm(file, build_qr_image(c.text, c.size));
    const std::string errors = folder.file("zbarimg.err");
    EXPECT_EQ(zbarimg(file, errors), c.text + "\n") << read_all(errors);
  }
}

}  // namespace
}  // namespace tray
