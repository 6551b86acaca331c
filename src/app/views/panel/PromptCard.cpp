/*
 * Keeps at most one request card as a child and reconciles it with the queue's current request, at
 * construction and whenever the requests or the presentation mode change. Comparing ids in
 * `refresh` decides whether the card is kept, replaced or removed.
 */
#include "app/views/panel/PromptCard.h"

#include <QVBoxLayout>

#include "app/model/PanelLayout.h"
#include "app/views/ViewContext.h"
#include "app/views/panel/RequestCard.h"

namespace korvane {

PromptCard::PromptCard(PanelModel& model, ViewContext& context, QWidget* parent)
    : QWidget(parent), m_model(model), m_context(context) {
    setObjectName(QStringLiteral("promptCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_observer = m_model.addObserver([this](const PanelModel::Changes& changes) {
        if (changes.count(PanelField::requests) || changes.count(PanelField::presentationMode))
            refresh();
    });
    refresh();
}

PromptCard::~PromptCard() {
    // The observer's lambda captures `this`, so it must not outlive the widget.
    m_model.removeObserver(m_observer);
}

QSize PromptCard::sizeHint() const {
    return {int(PanelLayout::kMaxWidth), int(PanelLayout::kMaxHeight)};
}

void PromptCard::refresh() {
    const RequestQueue& queue = m_model.requests();
    const Prompt* current = queue.reviewing() ? queue.current() : nullptr;
    if (m_card && (!current || current->id != m_card->prompt().id)) {
        // Model changes arrive in a posted task, never inside the card's own click handler.
        delete m_card;
        m_card = nullptr;
    }
    if (!current) return;
    if (m_card) {
        m_card->refresh();
        return;
    }
    m_card = new RequestCard(*current, m_model, m_context, this);
    layout()->addWidget(m_card);
    // A child created under a parent already on screen stays hidden until it is shown explicitly.
    m_card->show();
}

}  // namespace korvane
