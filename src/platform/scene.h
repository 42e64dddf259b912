#pragma once
// Scenes and the scene loader. A scene is a tree of objects loaded from content/scenes/NAME.json;
// its build index is its position in content/scenes/index.json. A load is only requested here;
// the App performs it at the start of the next frame, so nothing is torn down under a running
// handler. The loader knows the build order and which scene is active; building the tree from
// the file is the App's job (app/scene_builder.h), because controllers belong to the App.

#include "platform/ui.h"
#include "protocol/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumbrik {

class Scene {
  public:
    Scene(std::string name, int buildIndex);

    const std::string& name() const { return m_name; }
    int buildIndex() const { return m_buildIndex; }

    // The unnamed root; the scene's top-level objects are its children.
    Object& root() { return *m_root; }
    Object* find(std::string_view path) const { return m_root->find(path); }

    // Every controller of the scene in tree order.
    std::vector<Controller*> controllers() const;

  private:
    std::string m_name;
    int m_buildIndex;
    std::unique_ptr<Object> m_root;
};

class SceneLoader {
  public:
    // Reads the build order from an index.json file: {"scenes": ["splash", "start", ...]}.
    Result<void> readIndex(const std::filesystem::path& indexFile);

    const std::vector<std::string>& buildOrder() const { return m_order; }
    bool has(std::string_view name) const { return indexOf(name).has_value(); }
    std::optional<int> indexOf(std::string_view name) const;
    std::optional<std::string> nameAt(int index) const;

    // Requests a load for the start of the next frame; a later request in the same frame wins.
    // Returns false (and requests nothing) for a scene that is not in the build.
    bool load(std::string_view name);
    bool load(int buildIndex);

    std::optional<std::string> takeRequest();
    bool hasRequest() const { return m_request.has_value(); }

    // Set by the App once a scene has been built and made active.
    void setActive(std::string name, int index);
    const std::string& activeName() const { return m_activeName; }
    int activeIndex() const { return m_activeIndex; }

  private:
    std::vector<std::string> m_order;
    std::optional<std::string> m_request;
    std::string m_activeName;
    int m_activeIndex = -1;
};

} // namespace lumbrik
