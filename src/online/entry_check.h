#pragma once
// A leaderboard entry from the result screens' form: the name is cut to 15 characters and the
// affiliation to 25; refused are an empty name (or one of blanks only), a name or affiliation
// that shows nothing or holds characters that break or reorder the list's line (see
// leaderboard::textProblem), and any word of the bad-word list, compared case-blind.
// LeaderboardEntryForm wires the form of a result screen: fields that take 15 and 25 characters
// as typed with a live count beside each, the stored name filled in, and a notice that says why an
// entry was refused.

#include "platform/ui.h"

#include <string>
#include <string_view>

namespace lumbrik {

class App;
class Controller;

enum class EntryRefusal {
    None,
    NoName,    // nothing but blanks typed
    Unseen,    // characters others cannot see, or that break or reorder the line
    ListedWord // the name or the affiliation is a word of the bad-word list
};

// What the form's notice says.
std::string_view refusalMessage(EntryRefusal refusal);

// Why the entry must not be sent (None when it may). `wordList` is the content path of the list,
// one word a line. The texts are checked as they will be sent (already cut).
EntryRefusal leaderboardEntryRefusal(App& app, const std::string& wordList, const std::string& name,
                                     const std::string& affiliation);

// Cuts and checks the typed name and affiliation; when they pass, stores the name, asks the
// leaderboard screen to jump to the entry and hands it to the App's outbox, which sends it
// whatever screen is active. Returns the refusal (nothing stored or sent) or None.
EntryRefusal submitLeaderboardEntry(App& app, const std::string& wordList, const std::string& typedName,
                                    const std::string& typedAffiliation, int score,
                                    const std::string& timeText);

class LeaderboardEntryForm {
  public:
    // `form` holds "NameBox/Count" and "AffiliationBox/Count", the labels of the live counts.
    void wire(App& app, Object& form, InputField& name, InputField& affiliation, Object& notice);
    // Before the form slides in: fills in `storedName` (when the field is empty) and the counts.
    void open(const std::string& storedName);
    // On every change of either field: the counts follow and the notice goes.
    void changed();
    // Checks and sends the entry; on a refusal the notice says why. True when it was sent.
    bool submit(const std::string& wordList, int score, const std::string& timeText);

  private:
    void count();

    App* m_app = nullptr;
    InputField* m_name = nullptr;
    InputField* m_affiliation = nullptr;
    Object* m_notice = nullptr;
    Object* m_nameCount = nullptr;
    Object* m_affiliationCount = nullptr;
};

} // namespace lumbrik
