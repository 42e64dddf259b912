#pragma once
// The leaderboard outbox: every entry a result screen submits is written to the prefs store first
// (one "outbox/NNNNNNNNNN" row each, oldest first) and posted from there by the App, not by a
// screen, so neither a dead network, a scene change nor a restart loses it. The App polls it each
// frame, whatever scene is active, and the answer of a post is processed there: a rank is stored
// as "Rank", "_Score" and "_Time" (as the leaderboard's share card expects) and the row goes.
// A refusal (HTTP 4xx other than 408 and 429) is final: logged and dropped, never resent. Anything
// else (no connection, a time-out, 5xx, 408/429, an answer without a rank) keeps the row for the
// next attempt: the next start, the next leaderboard visit, or the screen's Retry.
// One post is in flight at a time and a row is deleted (and saved) as soon as its answer is in,
// so an answered entry is never sent again. A post whose answer was lost is sent once more, with
// the same entry id (128 random bits given when the entry is stored): the service answers a repeat
// of an entry it has with that entry's rank and stores nothing, so the entry lands once.
// A row that cannot be read is logged with its text, left out and deleted; the others are sent.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace lumbrik {

class App;
class HttpRequest;

class ScoreOutbox {
  public:
    struct Entry {
        std::string name;
        int score = 0;
        std::string time; // the leaderboard's time text, "MM:SS:FF"
        std::string affiliation;
        std::string id; // 32 hex digits; add() makes one when it is empty
    };

    // The App's outbox, created (and polled from then on) on first use.
    static ScoreOutbox& of(App& app);

    explicit ScoreOutbox(App& app);

    // Stores the entry (and saves at once), then starts sending.
    void add(const Entry& entry);
    // Starts sending the stored entries, oldest first, unless a post is already in flight.
    void send();
    // Moves a post on: reads its answer once it has one and starts the next. Called every frame.
    void poll();

    // Entries stored and not yet answered (unreadable rows not counted).
    std::size_t pending() const;
    // A post is in flight.
    bool sending() const { return m_request != nullptr; }
    // Why the last round stopped with entries left; empty when it did not (or none has run).
    const std::string& lastFailure() const { return m_lastFailure; }

  private:
    struct Row {
        std::string key;
        Entry entry;
    };
    std::optional<Row> oldest(); // deletes unreadable rows on its way
    void startPost(Row row);

    App& m_app;
    std::shared_ptr<HttpRequest> m_request;
    std::optional<Row> m_inFlight;
    std::string m_lastFailure;
};

} // namespace lumbrik
