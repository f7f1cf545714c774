#include "tray/qr_layout.h"

#include <gtest/gtest.h>

namespace tray {
namespace {

using platform::GridCell;
using platform::LabelStyle;

TEST(TrayLayout, ScaleFromThePixelsPerInch) {
  const struct {
    double dpi;
    double scale;
  } cases[] = {{96, 1.0}, {72, 1.0}, {0, 1.0}, {120, 1.25}, {144, 1.5}, {192, 2.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(layout_scale(c.dpi), c.scale) << c.dpi;
  EXPECT_EQ(px(1.25, 18), 22) << "22.5 cut";
  EXPECT_EQ(px(1.25, 6), 7) << "7.5 cut";
  EXPECT_EQ(px(1.5, 1), 1);
}

TEST(TrayLayout, NumbersAt96And144Dpi) {
  const QrLayout at96 = qr_layout(96);
  const QrLayout at144 = qr_layout(144);
  const struct {
    const char* what;
    int QrLayout::*field;
    int at96;
    int at144;
  } cases[] = {
      {"margin left/right", &QrLayout::margin_left_right, 20, 30},
      {"margin top/bottom", &QrLayout::margin_top_bottom, 14, 21},
      {"intro wrap", &QrLayout::intro_wrap, 640, 960},
      {"intro above", &QrLayout::intro_above, 2, 3},
      {"intro below", &QrLayout::intro_below, 10, 15},
      {"left frame right", &QrLayout::left_frame_right, 18, 27},
      {"QR size", &QrLayout::qr_size, 210, 315},
      {"QR border", &QrLayout::qr_border, 1, 1},
      {"address above", &QrLayout::address_above, 6, 9},
      {"steps wrap", &QrLayout::steps_wrap, 350, 525},
      {"steps above", &QrLayout::steps_above, 2, 3},
      {"steps below", &QrLayout::steps_below, 12, 18},
      {"footer above", &QrLayout::footer_above, 10, 15},
      {"button gap", &QrLayout::button_gap, 6, 9},
      {"close width", &QrLayout::close_button_chars, 9, 9},
      {"open panel width", &QrLayout::open_panel_button_chars, 12, 12},
      {"show code width", &QrLayout::show_code_button_chars, 14, 14},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(at96.*c.field, c.at96) << c.what;
    EXPECT_EQ(at144.*c.field, c.at144) << c.what;
  }
  EXPECT_EQ(qr_layout(120).qr_size, 262) << "262.5 cut";
}

TEST(TrayLayout, GridColoursAndFontsDoNotScale) {
  const QrLayout l = qr_layout(144);
  EXPECT_EQ(l.background, "#ffffff");
  const struct {
    const char* what;
    const LabelStyle& style;
    const char* colour;
    int points;
    bool bold;
    bool underline;
  } labels[] = {
      {"title", l.title, "#1f1f2e", 14, true, false},
      {"intro", l.intro, "#444444", 10, false, false},
      {"address", l.address, "#6d4aff", 10, false, true},
      {"heading", l.heading, "#1f1f2e", 10, true, false},
      {"steps", l.steps, "#333333", 10, false, false},
      {"code", l.code, "#888888", 9, false, false},
  };
  for (const auto& c : labels) {
    EXPECT_EQ(c.style.colour, c.colour) << c.what;
    EXPECT_EQ(c.style.family, "Segoe UI") << c.what;
    EXPECT_EQ(c.style.points, c.points) << c.what;
    EXPECT_EQ(c.style.bold, c.bold) << c.what;
    EXPECT_EQ(c.style.underline, c.underline) << c.what;
  }
  const struct {
    const char* what;
    GridCell cell;
    int row, column, span;
  } cells[] = {
      {"title", l.title_cell, 0, 0, 2},     {"intro", l.intro_cell, 1, 0, 2},
      {"left", l.left_frame_cell, 2, 0, 1}, {"right", l.right_frame_cell, 2, 1, 1},
      {"footer", l.footer_cell, 3, 0, 2},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(c.cell.row, c.row) << c.what;
    EXPECT_EQ(c.cell.column, c.column) << c.what;
    EXPECT_EQ(c.cell.column_span, c.span) << c.what;
  }
}

TEST(TrayLayout, CentredAcrossAThirdDownAndNeverAboveTheScreen) {
  const struct {
    int screen_w, screen_h, window_w, window_h;
    int x, y;
    const char* what;
  } cases[] = {
      {1920, 1080, 700, 480, 610, 200, "a window that fits"},
      {1921, 1081, 700, 480, 610, 200, "halves and thirds rounded down"},
      {600, 1080, 701, 480, -51, 200, "narrower screen: x negative, rounded down"},
      {600, 400, 700, 480, -50, 0, "lower screen: y held at 0"},
      {600, 479, 700, 480, -50, 0, "one pixel short: -1/3 rounds down to -1, held at 0"},
  };
  for (const auto& c : cases) {
    const WindowPosition p = centre_window(c.screen_w, c.screen_h, c.window_w, c.window_h);
    EXPECT_EQ(p.x, c.x) << c.what;
    EXPECT_EQ(p.y, c.y) << c.what;
  }
}

TEST(TrayLayout, TheLinkShowsTheAddressWithoutItsScheme) {
  EXPECT_EQ(shown_address("https://panel.example.app"), "panel.example.app");
  EXPECT_EQ(shown_address("panel.example.app"), "panel.example.app");
  EXPECT_EQ(shown_address("https://a/https://b"), "a/b");
  EXPECT_EQ(shown_address("hthttps://tps://x"), "https://x") << "removals are not searched again";
}

}  // namespace
}  // namespace tray
