#pragma once
// The object tree of a scene and the UI components an object can carry.
// An Object owns its children; parent() is a plain back pointer. Components are plain data the
// canvas draws and the input layer drives; controllers (platform/controller.h) hang off objects too.
// find() walks a slash path quietly and returns null; require() also logs what was missing and
// where the search started. Positions are local units of the 450 x 800 canvas, y pointing down.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace lumbrik {

class Controller;

struct Color {
    float r = 1.f, g = 1.f, b = 1.f, a = 1.f;
    bool operator==(const Color&) const = default;
};

// Where an object sits in its parent: the anchor is a point of the parent's rect (0,0 top-left,
// 1,1 bottom-right); the object's centre is the anchor plus its local x/y. A stretched axis takes
// the parent's size plus the given size (a negative size leaves a margin).
struct Rect {
    float anchorX = 0.5f, anchorY = 0.5f;
    float w = 0.f, h = 0.f;
    bool stretchW = false, stretchH = false;
};

enum class TextAlign { Left, Center, Right };
enum class VerticalAlign { Top, Middle, Bottom };

struct Text {
    std::string text;
    float size = 24.f;
    Color color{};
    TextAlign align = TextAlign::Center;
    VerticalAlign valign = VerticalAlign::Middle;
    bool bold = false;
    bool wrap = true;
};

enum class FillMethod { None, Horizontal, Vertical, Radial };

struct Image {
    Color color{};
    std::string sprite; // path under content/, empty for a plain shape
    float fill = 1.f;   // 0..1, used when fillMethod is not None
    FillMethod fillMethod = FillMethod::None;
    bool fillClockwise = true; // radial fill: from 12 o'clock clockwise, or anticlockwise
    float radius = 0.f;        // corner radius of a plain shape; >= half the size makes a circle
    float outline = 0.f;       // outline width of a plain shape; 0 fills it
    bool raycastTarget = true;
    bool preserveAspect = false; // a sprite is fitted inside the rect with its own shape, centred
};

struct RawImage {
    Color color{};
    std::string texture; // path under content/, or empty when pixels are set at run time
    struct Pixels {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgba;
    };
    std::shared_ptr<const Pixels> pixels;
    std::uint64_t revision = 0;  // bumped when pixels change, so the canvas re-uploads them
    bool preserveAspect = false; // the picture is fitted inside the rect with its own shape, centred
};

struct Button {
    bool interactable = true;
    std::vector<std::function<void()>> onClick;
};

struct InputField {
    std::string text;
    std::string placeholder;
    std::size_t characterLimit = 0; // 0 = no limit, counted in UTF-8 code points
    std::vector<std::function<void(const std::string&)>> onValueChanged;
    bool focused = false;
};

struct ScrollRect {
    float vertical = 1.f;            // 1 = top, 0 = bottom
    std::string content = "Content"; // name of the child that scrolls
};

struct CanvasGroup {
    float alpha = 1.f;
    bool interactable = true;
    bool blocksRaycasts = true;
};

// A named animation: tracks of keyframes on properties of the object or of a child.
struct Animation {
    struct Track {
        std::string path;     // relative to the animator's object; empty = the object itself
        std::string property; // x y scale alpha rotation fill
        std::vector<std::pair<float, float>> keys; // (time, value), sorted by time
    };
    float duration = 0.f;
    bool loop = false;
    std::vector<Track> tracks;
};

struct Animator {
    std::map<std::string, Animation> animations;
    std::map<std::string, std::string> triggers; // trigger name -> animation name
    std::string playing;
    float time = 0.f;
    std::string lastTrigger;

    // Plays the animation the trigger names from its start; false for an unknown trigger.
    bool setTrigger(const std::string& trigger);
};

// Screen rectangle of an object as laid out by the last drawn frame, in canvas units.
struct LaidOutRect {
    float x = 0.f, y = 0.f, w = 0.f, h = 0.f;
    float scale = 1.f; // the object's scale times its parents'; sizes text and corners
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

class Object {
  public:
    explicit Object(std::string name);
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    bool activeSelf() const { return m_active; }
    bool activeInHierarchy() const;
    void setActive(bool active) { m_active = active; }

    float x = 0.f, y = 0.f, scale = 1.f, rotation = 0.f;
    Rect rect;
    bool clipChildren = false; // children are drawn and hit only inside this object's rect
    LaidOutRect laidOut;       // written by the canvas

    std::unique_ptr<Text> text;
    std::unique_ptr<Image> image;
    std::unique_ptr<RawImage> rawImage;
    std::unique_ptr<Button> button;
    std::unique_ptr<InputField> inputField;
    std::unique_ptr<ScrollRect> scrollRect;
    std::unique_ptr<CanvasGroup> canvasGroup;
    std::unique_ptr<Animator> animator;

    Object* parent() const { return m_parent; }
    const std::vector<std::unique_ptr<Object>>& children() const { return m_children; }
    Object& addChild(std::unique_ptr<Object> child);
    Object* child(std::string_view name) const;

    // Walks a slash path of child names from this object; "" is the object itself, ".." its parent.
    Object* find(std::string_view path) const;
    // Like find, but logs the path and where it started when nothing is there.
    Object* require(std::string_view path, spdlog::logger& log) const;

    // Copies this object (components and children; controllers are not copied) as the last
    // child of its parent and returns the copy. Returns null for the scene root.
    Object* clone();
    // Removes this object from its parent at once; the caller must not use it afterwards.
    void destroy();

    // The slash path from the scene root ("ResponseUI/GamePanel").
    std::string path() const;

    // Alpha of the enclosing canvas groups multiplied together.
    float groupAlpha() const;

    // Expires when the object is destroyed; tweens hold it to drop their target quietly.
    std::weak_ptr<const void> lifetime() const { return m_lifetime; }

    std::vector<std::unique_ptr<Controller>>& controllers() { return m_controllers; }
    const std::vector<std::unique_ptr<Controller>>& controllers() const { return m_controllers; }

    // Depth-first visit of this object and its descendants, parents first.
    void visit(const std::function<void(Object&)>& fn);

  private:
    std::unique_ptr<Object> copyTree() const;

    std::string m_name;
    bool m_active = true;
    Object* m_parent = nullptr;
    std::vector<std::unique_ptr<Object>> m_children;
    std::vector<std::unique_ptr<Controller>> m_controllers;
    std::shared_ptr<char> m_lifetime = std::make_shared<char>(0);
};

// Colour helpers shared by scene files and the driver: "#RRGGBB", "#RRGGBBAA" or "r,g,b,a" floats.
std::optional<Color> parseColor(std::string_view text);
std::string formatColor(const Color& c);

} // namespace lumbrik
