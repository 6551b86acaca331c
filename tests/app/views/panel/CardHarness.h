#pragma once
// A panel model on fake time with the view context of the panel, and a shown PromptCard over
// it: requests arrive as the relay hands them, and each one's agent side records the reply.
// Shared by the request-card tests; main thread only.

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/model/ModelHarness.h"
#include "app/views/ViewServices.h"
#include "app/views/panel/PromptCard.h"
#include "app/views/panel/RequestCard.h"
#include "app/views/panel/TextBlock.h"
#include "support/RequestFixtures.h"

namespace korvane::testing {

// What one request's agent got back.
struct AgentSide {
    std::vector<std::string> replies;
    std::function<void(bool)> completion;
};

struct CardHarness : ModelHarness, ViewServices {
    CardHarness() : ViewServices(clock, scheduler) {}

    // Queues a request made now (unless `shape.created` says otherwise) and publishes it.
    std::shared_ptr<AgentSide> ask(RequestShape shape) {
        if (shape.created == 0) shape.created = clock.now();
        auto side = std::make_shared<AgentSide>();
        Incoming message = requestMessage(shape);
        ids.push_back(message.request->id);
        model.accept(message, [side](std::string bytes, std::function<void(bool)> done) {
            side->replies.push_back(std::move(bytes));
            side->completion = std::move(done);
        });
        turn();
        return side;
    }
    static RequestShape command(std::string text) {
        RequestShape shape;
        shape.command = std::move(text);
        shape.body = "{\"command\":\"" + *shape.command + "\"}";
        return shape;
    }
    static RequestShape question(std::string text, std::vector<std::string> choices) {
        RequestShape shape;
        shape.question = true;
        shape.tool.reset();
        shape.body = std::move(text);
        shape.choices = std::move(choices);
        return shape;
    }

    // Opens the review and shows the card.
    void open() {
        model.requests().review(std::nullopt);
        turn();
        if (!view) {
            view = std::make_unique<PromptCard>(model, context);
            view->resize(412, 470);
            view->show();
        }
        QApplication::processEvents();
    }
    // Publishes what changed and lets the widgets settle.
    void turn() {
        scheduler.runPosted();
        QApplication::processEvents();
    }
    void advance(double seconds) {
        scheduler.advance(seconds);
        QApplication::processEvents();
    }

    RequestCard* card() const { return view ? view->card() : nullptr; }
    template <typename T = QWidget>
    T* find(const char* name) const {
        // dynamic_cast: the card's own widget classes carry no meta-object of their own.
        return card() ? dynamic_cast<T*>(card()->findChild<QWidget*>(QString::fromLatin1(name)))
                      : nullptr;
    }
    // The card's text blocks named `name` (all of them when empty), in tree order.
    std::vector<TextBlock*> blocks(const char* name = "") const {
        std::vector<TextBlock*> out;
        if (!card()) return out;
        for (QWidget* w : card()->findChildren<QWidget*>())
            if (auto* b = dynamic_cast<TextBlock*>(w); b && (!*name || b->objectName() == name))
                out.push_back(b);
        return out;
    }
    QStringList blockTexts(const char* name = "codeBlock") const {
        QStringList texts;
        for (TextBlock* b : blocks(name))
            texts << b->text();
        return texts;
    }

    void click(const char* name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        // A real press and release at the button's centre: a disabled button ignores it.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        turn();
    }

    std::vector<Uuid> ids;
    std::unique_ptr<PromptCard> view;
};

}  // namespace korvane::testing
