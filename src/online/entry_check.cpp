#include "online/entry_check.h"

#include "app/app.h"
#include "online/Leaderboard.h"
#include "protocol/leaderboard_protocol.h"
#include "protocol/utf8.h"
#include "shell/scene_map.h"

#include <algorithm>

namespace lumbrik {

namespace {

constexpr std::size_t kNameLimit = 15;
constexpr std::size_t kAffiliationLimit = 25;

std::string lowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    return s;
}

bool listed(App& app, const std::string& wordList, const std::string& name, const std::string& affiliation) {
    const std::string lowerName = lowerAscii(name), lowerAffiliation = lowerAscii(affiliation);
    const std::string words = app.content().read(wordList).value_or("");
    for (std::size_t from = 0; from <= words.size();) {
        const std::size_t cut = std::min(words.find('\n', from), words.size());
        const std::string line = words.substr(from, cut - from);
        // An empty line of the list lists no word (it would refuse every empty affiliation).
        if (!line.empty() && (lowerName == line || lowerAffiliation == line))
            return true;
        from = cut + 1;
    }
    return false;
}

} // namespace

std::string_view refusalMessage(EntryRefusal refusal) {
    switch (refusal) {
    case EntryRefusal::None:
        return "";
    case EntryRefusal::NoName:
        return "Please enter a name";
    case EntryRefusal::Unseen:
        return "Please use only characters others can see";
    case EntryRefusal::ListedWord:
        return "Please choose another name or affiliation.";
    }
    return "";
}

EntryRefusal leaderboardEntryRefusal(App& app, const std::string& wordList, const std::string& name,
                                     const std::string& affiliation) {
    if (name.find_first_not_of(' ') == std::string::npos)
        return EntryRefusal::NoName;
    if (leaderboard::textProblem(name) != leaderboard::TextProblem::None ||
        leaderboard::textProblem(affiliation) != leaderboard::TextProblem::None)
        return EntryRefusal::Unseen;
    return listed(app, wordList, name, affiliation) ? EntryRefusal::ListedWord : EntryRefusal::None;
}

EntryRefusal submitLeaderboardEntry(App& app, const std::string& wordList, const std::string& typedName,
                                    const std::string& typedAffiliation, int score,
                                    const std::string& timeText) {
    const std::string name = utf8::firstCharacters(typedName, kNameLimit);
    const std::string affiliation = utf8::firstCharacters(typedAffiliation, kAffiliationLimit);
    if (const EntryRefusal refusal = leaderboardEntryRefusal(app, wordList, name, affiliation);
        refusal != EntryRefusal::None)
        return refusal;
    app.prefs().setString(key::Name, name);
    app.prefs().setString(key::jumptoentry, "true");
    app.prefs().save();
    Leaderboard::AddScore(app, name, score, timeText, affiliation);
    return EntryRefusal::None;
}

void LeaderboardEntryForm::wire(App& app, Object& form, InputField& name, InputField& affiliation,
                                Object& notice) {
    m_app = &app;
    m_name = &name;
    m_affiliation = &affiliation;
    m_notice = &notice;
    m_nameCount = form.require("NameBox/Count", app.log());
    m_affiliationCount = form.require("AffiliationBox/Count", app.log());
    // The fields keep what the leaderboard keeps, whatever the scene says.
    name.characterLimit = kNameLimit;
    affiliation.characterLimit = kAffiliationLimit;
    count();
}

void LeaderboardEntryForm::open(const std::string& storedName) {
    if (m_name->text.empty())
        m_name->text = utf8::firstCharacters(storedName, kNameLimit);
    changed();
}

void LeaderboardEntryForm::changed() {
    m_notice->setActive(false);
    count();
}

void LeaderboardEntryForm::count() {
    const auto show = [](Object* label, const InputField& field, std::size_t limit) {
        if (label && label->text)
            label->text->text = std::to_string(utf8::length(field.text)) + "/" + std::to_string(limit);
    };
    show(m_nameCount, *m_name, kNameLimit);
    show(m_affiliationCount, *m_affiliation, kAffiliationLimit);
}

bool LeaderboardEntryForm::submit(const std::string& wordList, int score, const std::string& timeText) {
    const EntryRefusal refusal =
        submitLeaderboardEntry(*m_app, wordList, m_name->text, m_affiliation->text, score, timeText);
    m_notice->setActive(refusal != EntryRefusal::None);
    if (m_notice->text && refusal != EntryRefusal::None)
        m_notice->text->text = std::string(refusalMessage(refusal));
    return refusal == EntryRefusal::None;
}

} // namespace lumbrik
