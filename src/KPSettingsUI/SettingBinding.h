#pragma once
// Binds a control to one settings key: the control shows the stored value (or the key's default), a
// change the user makes is stored at once, and a change made anywhere else (another pane, a reset,
// another process writing the settings file) shows at once.

#include "KPBase/EnumCases.h"
#include "KPPersistence/SettingEnumerations.h"
#include "KPPersistence/SettingKey.h"
#include "KPPersistence/SettingsStore.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QObject>
#include <QSignalBlocker>
#include <QSlider>

#include <functional>

namespace kp::SettingBinding {

// Runs `refresh` now and after every change of any setting, for as long as `context` lives.
void follow(SettingsStore& store, QObject* context, std::function<void()> refresh);

void bind(QAbstractButton* toggle, SettingsStore& store, const SettingKey<bool>& key);
// Every keystroke stores the whole text; nothing is trimmed or checked.
void bind(QLineEdit* field, SettingsStore& store, const SettingKey<QString>& key);
// A slider over whole steps shows `key` × `scale`; a move stores the position divided by `scale`.
void bind(QSlider* slider, SettingsStore& store, const SettingKey<double>& key, double scale);
void bind(QSlider* slider, SettingsStore& store, const SettingKey<std::int64_t>& key);

// A check box bound to `key`, named after it, as a row of `form` without a label.
QCheckBox* addToggle(QFormLayout* form, SettingsStore& store, const SettingKey<bool>& key,
                     const QString& text);

// One option per case, in the order of the case list, showing its label.
template <SettingEnumerationType E>
void bind(QComboBox* picker, SettingsStore& store, const SettingKey<E>& key) {
    for (E value : allCases<E>)
        picker->addItem(label(value),
                        QString::fromUtf8(rawValue(value).data(), qsizetype(rawValue(value).size())));
    QObject::connect(picker, &QComboBox::activated, picker, [picker, &store, key](int index) {
        if (index >= 0 && index < int(allCases<E>.size()))
            store.setValue(key, allCases<E>[std::size_t(index)]);
    });
    follow(store, picker, [picker, &store, key] {
        const E current = store[key];
        for (std::size_t i = 0; i < allCases<E>.size(); ++i) {
            if (allCases<E>[i] == current && picker->currentIndex() != int(i)) {
                const QSignalBlocker quiet(picker);
                picker->setCurrentIndex(int(i));
            }
        }
    });
}

// One button of `group` per case; the button with id i stands for case i.
template <SettingEnumerationType E>
void bind(QButtonGroup* group, SettingsStore& store, const SettingKey<E>& key) {
    QObject::connect(group, &QButtonGroup::idClicked, group, [&store, key](int id) {
        if (id >= 0 && id < int(allCases<E>.size())) store.setValue(key, allCases<E>[std::size_t(id)]);
    });
    follow(store, group, [group, &store, key] {
        const E current = store[key];
        for (std::size_t i = 0; i < allCases<E>.size(); ++i) {
            if (allCases<E>[i] != current) continue;
            if (QAbstractButton* button = group->button(int(i)); button && !button->isChecked()) {
                const QSignalBlocker quiet(button);
                button->setChecked(true);
            }
        }
    });
}

} // namespace kp::SettingBinding
