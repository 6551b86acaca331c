// The request card, over a queue of requests taken by the panel model as the relay hands them.
//
//   {"view": "request", "width": 412, "height": 470, "presentation": false, "revealed": false,
//    "current": 0, "armed": true, "sending": false, "details": false, "draft": "",
//    "requests": [{"source": "Claude Code", "session": "…", "directory": "/home/dev/app",
//                  "question": false, "tool": "Bash", "command": "rm -rf build",
//                  "extra": "{…}", "body": "…", "choices": ["…"], "original": "…",
//                  "age": 12}]}
//
// "age" is how many seconds ago the request was made; "tool": null makes an approval without
// an action; "current" picks the request under review; "sending" answers it (allow, or the
// first choice, or the draft) and leaves the answer unconfirmed on its way; "draft" is typed
// into a question's answer field.

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include "app/model/ModelHarness.h"
#include "app/views/ViewServices.h"
#include "app/views/panel/AnswerField.h"
#include "app/views/panel/PromptCard.h"
#include "app/views/panel/RequestCard.h"
#include "support/RequestFixtures.h"
#include "tools/shot/Shots.h"

namespace korvane::shots {
namespace {

using testing::FakeScheduler;

const Date kNow = dateFromUnix(1.76e9);

std::optional<std::string> optionalText(const Json& s, const char* key) {
    if (!s.contains(key) || !s[key].is_string()) return std::nullopt;
    return s[key].get<std::string>();
}

testing::RequestShape shapeOf(const Json& r) {
    testing::RequestShape shape;
    shape.source = r.value("source", shape.source);
    shape.session = r.value("session", shape.session);
    shape.directory = r.value("directory", shape.directory);
    shape.created = kNow - r.value("age", 0.0);
    shape.question = r.value("question", false);
    if (r.contains("tool")) shape.tool = optionalText(r, "tool");
    shape.command = optionalText(r, "command");
    shape.extra = optionalText(r, "extra");
    shape.body = r.value("body", std::string());
    shape.original = r.value("original", std::string());
    for (const Json& choice : r.value("choices", Json::array()))
        if (choice.is_string()) shape.choices.push_back(choice.get<std::string>());
    return shape;
}

std::optional<QImage> requestShot(const Json& s) {
    testing::ModelHarness h(kNow);
    FakeScheduler& scheduler = h.scheduler;
    PanelModel& model = h.model;
    model.setPresentationMode(s.value("presentation", false));

    std::vector<Uuid> ids;
    for (const Json& r : s.value("requests", Json::array())) {
        if (!r.is_object()) continue;
        Incoming message = testing::requestMessage(shapeOf(r));
        ids.push_back(message.request->id);
        model.accept(message, [](std::string, std::function<void(bool)>) {});
    }
    if (ids.empty()) return std::nullopt;
    const size_t current = std::min<size_t>(s.value("current", 0), ids.size() - 1);
    model.requests().review(ids[current]);
    if (s.value("revealed", false)) model.requests().reveal(ids[current]);
    scheduler.runPosted();

    testing::ViewServices views(h.clock, scheduler);
    ViewContext& context = views.context;
    PromptCard view(model, context);
    view.resize(s.value("width", 412), s.value("height", 470));
    view.show();
    RequestCard* card = view.card();
    if (!card) return std::nullopt;
    if (s.value("armed", true)) scheduler.advance(0.5);

    if (s.value("details", false))
        if (auto* disclosure = card->findChild<QAbstractButton*>("requestDisclosure"))
            disclosure->click();
    if (auto* field = dynamic_cast<AnswerField*>(card->findChild<QWidget*>("answerField")))
        field->setAnswer(QString::fromStdString(s.value("draft", std::string())));
    scheduler.runPosted();
    if (s.value("sending", false)) {
        const Prompt& p = card->prompt();
        std::string answer = "allow";
        if (!p.isApproval)
            answer = p.choices.empty() ? s.value("draft", std::string()) : p.choices.front();
        model.requests().resolve(p.id, answer);
        scheduler.runPosted();
    }
    QApplication::processEvents();

    return picture(view);
}

const ShotRegistration kRequest("request", requestShot);

}  // namespace
}  // namespace korvane::shots
