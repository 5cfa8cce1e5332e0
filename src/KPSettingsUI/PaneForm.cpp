#include "KPSettingsUI/PaneForm.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace kp::PaneForm {

namespace {

class WheelGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* control = static_cast<QWidget*>(watched);
        if (control->hasFocus()) return false;
        // Ignored and filtered: the control never sees it, and Qt hands it on to the parents, up to the
        // pane's scroll area.
        event->ignore();
        return true;
    }
};

} // namespace

void leaveWheelToScrolling(QWidget* root) {
    auto* guard = new WheelGuard(root);
    QList<QWidget*> controls;
    for (QComboBox* box : root->findChildren<QComboBox*>())
        controls << box;
    for (QAbstractSpinBox* spin : root->findChildren<QAbstractSpinBox*>())
        controls << spin;
    for (QAbstractSlider* slider : root->findChildren<QAbstractSlider*>()) {
        if (!qobject_cast<QScrollBar*>(slider)) controls << slider;
    }
    for (QWidget* control : controls) {
        // Qt would otherwise give the focus to a pop-up the wheel merely passes over.
        if (control->focusPolicy() == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(guard);
    }
}

QVBoxLayout* makeColumn(QWidget* pane) {
    auto* outer = new QVBoxLayout(pane);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(pane);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("paneContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    scroll->setWidget(content);
    return column;
}

QFormLayout* addSection(QVBoxLayout* column, const QString& title) {
    auto* box = new QGroupBox(title);
    auto* form = new QFormLayout(box);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    column->addWidget(box);
    return form;
}

void addField(QFormLayout* form, QWidget* field) {
    // An empty label still takes the label column, so that label-less sections line up with the rest.
    form->addRow(new QLabel, field);
}

void dim(QWidget* widget) {
    QPalette palette = widget->palette();
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(0.62);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
}

QLabel* makeCaption(const QString& text) {
    auto* caption = new QLabel(text);
    caption->setWordWrap(true);
    // The whole width of the field column, so a caption wraps as little as it can; its height follows
    // from the width it gets.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    caption->setSizePolicy(policy);
    QFont font = caption->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    caption->setFont(font);
    dim(caption);
    return caption;
}

QLabel* addCaption(QFormLayout* form, const QString& text) {
    QLabel* caption = makeCaption(text);
    addField(form, caption);
    return caption;
}

void alignLabelColumns(QWidget* pane) {
    const auto forms = pane->findChildren<QFormLayout*>();
    int widest = 0;
    for (const QFormLayout* form : forms) {
        for (int row = 0; row < form->rowCount(); ++row) {
            if (auto* item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget())
                widest = std::max(widest, item->widget()->sizeHint().width());
        }
    }
    for (QFormLayout* form : forms) {
        for (int row = 0; row < form->rowCount(); ++row) {
            if (auto* item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget()) {
                item->widget()->setMinimumWidth(widest);
                if (auto* label = qobject_cast<QLabel*>(item->widget()))
                    label->setAlignment(Qt::AlignRight | (label->alignment() & Qt::AlignVertical_Mask));
            }
        }
    }
}

} // namespace kp::PaneForm
