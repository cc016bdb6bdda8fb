#pragma once
// Pieces of the generated context that the generator writes into their own
// source files; the context factory places them into the record.
#include "assets/asset_store.hpp"
#include "bridge/access_tables.hpp"

#include <memory>

namespace quorvanta::generated {

std::unique_ptr<const assets::AssetStore> asset_store();
bridge::AccessTables access_tables();

}  // namespace quorvanta::generated
