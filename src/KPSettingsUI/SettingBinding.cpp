/*
 * Ties controls to stored settings in both directions. A control's signal writes the new value to
 * the store, and follow() reads the store back into the control, at first and after each revision.
 * Since a change of any setting runs all these refreshes, each compares before it touches its
 * control, and blocks the control's signals so that showing a value never stores it again. The
 * lambdas keep the store by reference, so it must outlive the controls.
 */
#include "KPSettingsUI/SettingBinding.h"

#include "KPSettingsUI/PaneForm.h"

#include <cmath>

namespace kp::SettingBinding {

// The bindings here pass the control itself as `context`: Qt drops the connection when the control
// is destroyed, so a refresh never runs on a dead pointer.
void follow(SettingsStore& store, QObject* context, std::function<void()> refresh) {
    refresh();
    QObject::connect(&store, &SettingsStore::revisionChanged, context, [refresh] { refresh(); });
}

void bind(QAbstractButton* toggle, SettingsStore& store, const SettingKey<bool>& key) {
    toggle->setCheckable(true);
    QObject::connect(toggle, &QAbstractButton::toggled, toggle,
                     [&store, key](bool on) { store.setValue(key, on); });
    follow(store, toggle, [toggle, &store, key] {
        const bool on = store[key];
        if (toggle->isChecked() == on) return;
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(on);
    });
}

void bind(QLineEdit* field, SettingsStore& store, const SettingKey<QString>& key) {
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [&store, key](const QString& text) { store.setValue(key, text); });
    follow(store, field, [field, &store, key] {
        const QString text = store[key];
        // Equal text is left alone, so the caret stays where the user is typing.
        if (field->text() == text) return;
        const QSignalBlocker quiet(field);
        field->setText(text);
    });
}

void bind(QSlider* slider, SettingsStore& store, const SettingKey<double>& key, double scale) {
    QObject::connect(slider, &QSlider::valueChanged, slider,
                     [&store, key, scale](int position) { store.setValue(key, position / scale); });
    follow(store, slider, [slider, &store, key, scale] {
        // With a scale of 100, a stored 0.254 shows at position 25 and stays 0.254 until the user
        // moves the slider. The product is held within ±1e9, which fits an int, and NaN or
        // infinity shows as 0.
        const double value = store[key] * scale;
        // The slider clamps what it cannot show; it writes only when the user moves it.
        const int position = std::isfinite(value) ? int(std::lround(std::clamp(value, -1e9, 1e9))) : 0;
        if (slider->value() == position) return;
        const QSignalBlocker quiet(slider);
        slider->setValue(position);
    });
}

void bind(QSlider* slider, SettingsStore& store, const SettingKey<std::int64_t>& key) {
    QObject::connect(slider, &QSlider::valueChanged, slider,
                     [&store, key](int position) { store.setValue(key, std::int64_t(position)); });
    follow(store, slider, [slider, &store, key] {
        const std::int64_t value = store[key];
        // Clamped before narrowing: 3000000000 becomes 2147483647 instead of wrapping to a
        // negative position.
        const int position = int(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
        if (slider->value() == position) return;
        const QSignalBlocker quiet(slider);
        slider->setValue(position);
    });
}

QCheckBox* addToggle(QFormLayout* form, SettingsStore& store, const SettingKey<bool>& key,
                     const QString& text) {
    auto* box = new QCheckBox(text);
    box->setObjectName(QString::fromStdString(key.name));
    bind(box, store, key);
    PaneForm::addField(form, box);
    return box;
}

} // namespace kp::SettingBinding
