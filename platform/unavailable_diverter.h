// A packet diverter whose driver or library is out of reach: the website
// filter refuses to start and names `name` in its refusal line.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/packet_diverter.h"

namespace platform {

class UnavailableDiverter final : public PacketDiverter {
 public:
  UnavailableDiverter(std::string name, std::string reason)
      : name_(std::move(name)), reason_(std::move(reason)) {}

  std::string name() const override { return name_; }
  bool available() override { return false; }
  Status open(std::string_view, std::unique_ptr<DivertHandle>&) override {
    return Status::failure(reason_);
  }

 private:
  std::string name_;
  std::string reason_;
};

}  // namespace platform
