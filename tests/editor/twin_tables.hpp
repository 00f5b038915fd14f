#pragma once
#include <memory>

#include <vlm/editor/document.hpp>

#include "test_support.hpp"
#include "twin_game.hpp"

namespace vlm::editor {

/// The editor's tables from the tests' twin program file.
const Tables& twin_tables();
/// The twin map (a rail loop with a station, a road loop with a bus stop) opened as a document.
std::unique_ptr<Document> twin_map(const test::TempDir& dir, const cli::test::TwinMap& map = {});

} // namespace vlm::editor
