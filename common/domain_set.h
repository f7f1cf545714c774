// A set of blocked domains, as the engine gathers them from the accounts in
// use and hands them to the website filter whole.
#pragma once

#include <set>
#include <string>

namespace common {

using DomainSet = std::set<std::string>;

}  // namespace common
