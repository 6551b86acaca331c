#include "app/views/panel/PromptCard.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/model/PanelModel.h"
#include "app/views/ViewContext.h"

namespace korvane {

PromptCard::PromptCard(PanelModel& model, ViewContext& context, QWidget* parent)
    : QWidget(parent), m_model(model), m_context(context) {
    setObjectName(QStringLiteral("promptCard"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("PromptCard"), this));
}

}  // namespace korvane
