// Carrying the panel's changes from an account document into the local
// database, and acknowledging them in the cloud.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/database.h"
#include "monitor/cloud/document_store.h"
#include "monitor/cloud/field_value.h"

namespace cloud {

// The block types that last one day.
inline constexpr std::array<std::string_view, 5> DAILY_BLOCK_TYPES = {
    "today", "allow_early", "allow_late", "allow_time", "allow_always"};

// Writes the document `c_data` into the account's `users` row and, where the
// document names them, its blocked sites, allowed-hours and school-hours
// windows, application rules and rest-break end, all in one transaction;
// then sets the document's cloud_override to false on `acc_path` and empties
// the power command and instant message it took over. With `first_sight`, a
// grant whose panel_grant_date is not today (local) is dropped: extra time
// and schedule bonus become 0 and a one-day block type "none". A real that
// a numeric column cannot hold (not finite, or beyond the 64-bit integers)
// is refused with a line naming its field: the column, or for a time limit
// the account's application rules, keeps what it held, and the rest of the
// document is applied and acknowledged. Never throws: a failure is logged,
// and before the commit it leaves the database as it was and the document
// unacknowledged.
void _apply_cloud_override(const common::Context& ctx, DocumentStore& store,
                           const std::string& pc_id, const std::string& db_path,
                           std::int64_t user_id, const std::string& username,
                           const FieldMap& c_data, const std::string& acc_path,
                           bool first_sight = false);

}  // namespace cloud
