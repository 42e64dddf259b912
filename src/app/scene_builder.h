#pragma once
// Builds a scene from its file (content/scenes/NAME.json, format in docs/scenes.md): the object
// tree with its components, the controllers with their bound fields, and the wiring of buttons and
// input fields to handlers. Any problem (bad JSON, an unknown key or controller, a field of the
// wrong type, a path that names no object, a handler no controller has) fails the whole load with
// a message naming the file, the object and the field; nothing half-built is ever shown.

#include "platform/scene.h"
#include "protocol/result.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace lumbrik {

class App;

// The scene built from content/scenes/NAME.json, or why it cannot be (the file, object and field).
Result<std::unique_ptr<Scene>> buildScene(App& app, const std::string& name, int buildIndex);

// Builds from an already parsed document (tests and benchmarks use it).
Result<std::unique_ptr<Scene>> buildSceneFromJson(App& app, const std::string& name, int buildIndex,
                                                  const std::string& fileLabel, const nlohmann::json& doc);

} // namespace lumbrik
