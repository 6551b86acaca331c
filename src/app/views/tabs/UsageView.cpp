#include "app/views/tabs/UsageView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/model/PanelModel.h"
#include "app/views/ViewContext.h"

namespace korvane {

UsageView::UsageView(PanelModel& model, ViewContext& context, QWidget* parent)
    : QWidget(parent), m_model(model), m_context(context) {
    setObjectName(QStringLiteral("usageView"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("UsageView"), this));
}

}  // namespace korvane
