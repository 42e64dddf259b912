#pragma once
// The question records of every quiz mode: plain data with public fields, default-constructed
// empty. Scene files fill arrays of them (JSON objects with the field names as keys; missing keys
// keep the defaults). Picture fields name a sprite by its content path.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lumbrik {

class Object;

struct mcqquestion {
    std::string mcq;
    std::string option1, option2, option3, option4;
    bool atrue = false, btrue = false, ctrue = false, dtrue = false;
    std::int32_t level = 0; // difficulty band 1..3 after reading
    std::string category;   // the table's optional seventh field
    std::string id;         // the question's stable id (the table's eighth field), for reports

    // 1..4 for the option whose flag is set, 0 when none is.
    int correctOption() const { return atrue ? 1 : btrue ? 2 : ctrue ? 3 : dtrue ? 4 : 0; }
    const std::string& option(int i) const {
        return i == 1 ? option1 : i == 2 ? option2 : i == 3 ? option3 : option4;
    }
    bool isCorrect(int i) const {
        return i == 1 ? atrue : i == 2 ? btrue : i == 3 ? ctrue : i == 4 ? dtrue : false;
    }
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(mcqquestion, mcq, option1, option2, option3, option4, atrue,
                                                btrue, ctrue, dtrue, level, category, id)

// `pair` names a statement and its negation (or another statement that answers it) with one key:
// a game asks at most one statement of a pair. Empty: the statement has no pair-mate.
struct tfQuestion {
    std::string fact;
    bool iSTrue = false;
    std::string pair;
    std::string id; // the statement's stable id, for reports
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(tfQuestion, fact, iSTrue, pair, id)

struct randomquiz {
    std::string question;
    bool istruefalse = false, ismcq = false, ispic = false;
    bool atrue = false, btrue = false, ctrue = false, dtrue = false;
    std::string option1, option2, option3, option4;
    std::string picture;
    std::string id; // the question's stable id, for reports
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(randomquiz, question, istruefalse, ismcq, ispic, atrue, btrue,
                                                ctrue, dtrue, option1, option2, option3, option4, picture, id)

struct picturequestions {
    std::string mcq;
    std::string picture;
    std::string option1, option2, option3, option4;
    bool atrue = false, btrue = false, ctrue = false, dtrue = false;
    std::string id; // the question's stable id, for reports
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(picturequestions, mcq, picture, option1, option2, option3,
                                                option4, atrue, btrue, ctrue, dtrue, id)

struct multiplayer_mcqquestions {
    std::string mcq;
    std::string option1, option2, option3, option4;
    bool atrue = false, btrue = false, ctrue = false, dtrue = false;
    std::string id; // the question's stable id, for reports
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(multiplayer_mcqquestions, mcq, option1, option2, option3,
                                                option4, atrue, btrue, ctrue, dtrue, id)

struct multiplayer_tfquestions {
    std::string question;
    bool isTrue = false;
    std::string pair; // as tfQuestion::pair
    std::string id;   // the statement's stable id, for reports
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(multiplayer_tfquestions, question, isTrue, pair, id)

// One entry of the challenge level select: its description and the objects it shows.
struct challengemanager {
    std::string challengeinfo;
    std::string unlockedobject, onestar, twostar, threestar; // object paths, resolved by the screen
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(challengemanager, challengeinfo, unlockedobject, onestar,
                                                twostar, threestar)

// Lists of questions share their records: the pool and the loaded table hold the same objects.
using QuestionList = std::vector<std::shared_ptr<mcqquestion>>;

} // namespace lumbrik
