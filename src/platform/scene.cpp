#include "platform/scene.h"

#include "platform/controller.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace lumbrik {

Scene::Scene(std::string name, int buildIndex)
    : m_name(std::move(name)), m_buildIndex(buildIndex), m_root(std::make_unique<Object>("")) {}

std::vector<Controller*> Scene::controllers() const {
    std::vector<Controller*> out;
    m_root->visit([&](Object& o) {
        for (auto& c : o.controllers())
            out.push_back(c.get());
    });
    return out;
}

Result<void> SceneLoader::readIndex(const std::filesystem::path& indexFile) {
    std::ifstream in(indexFile);
    if (!in)
        return Failure{indexFile.string() + ": cannot be read"};
    auto doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("scenes") || !doc["scenes"].is_array())
        return Failure{indexFile.string() + ": expected {\"scenes\": [names...]}"};
    std::vector<std::string> order;
    for (const auto& entry : doc["scenes"]) {
        if (!entry.is_string() || entry.get<std::string>().empty())
            return Failure{indexFile.string() + ": every scene name must be a non-empty string"};
        auto name = entry.get<std::string>();
        for (const auto& seen : order) {
            if (seen == name)
                return Failure{indexFile.string() + ": scene '" + name + "' is listed twice"};
        }
        order.push_back(std::move(name));
    }
    if (order.empty())
        return Failure{indexFile.string() + ": the build has no scenes"};
    m_order = std::move(order);
    return {};
}

std::optional<int> SceneLoader::indexOf(std::string_view name) const {
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        if (m_order[i] == name)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<std::string> SceneLoader::nameAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_order.size())
        return std::nullopt;
    return m_order[static_cast<std::size_t>(index)];
}

bool SceneLoader::load(std::string_view name) {
    if (!has(name))
        return false;
    m_request = std::string(name);
    return true;
}

bool SceneLoader::load(int buildIndex) {
    auto name = nameAt(buildIndex);
    if (!name)
        return false;
    m_request = std::move(*name);
    return true;
}

std::optional<std::string> SceneLoader::takeRequest() {
    auto r = std::move(m_request);
    m_request.reset();
    return r;
}

void SceneLoader::setActive(std::string name, int index) {
    m_activeName = std::move(name);
    m_activeIndex = index;
}

} // namespace lumbrik
