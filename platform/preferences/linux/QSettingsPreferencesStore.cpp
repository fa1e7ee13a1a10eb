#include "platform/preferences/linux/QSettingsPreferencesStore.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace Ovelin {
namespace {

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QSettingsPreferencesStore::QSettingsPreferencesStore()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             toQString(kPreferencesOrganisation),
                                             toQString(kPreferencesApplication))) {
    // Only the user's own file counts; values of a system-wide file must not
    // show through as if the user had stored them.
    m_settings->setFallbacksEnabled(false);
}

QSettingsPreferencesStore::QSettingsPreferencesStore(const std::string& filePath)
    : m_settings(std::make_unique<QSettings>(QString::fromStdString(filePath), QSettings::NativeFormat)) {}

QSettingsPreferencesStore::~QSettingsPreferencesStore() = default;

std::string QSettingsPreferencesStore::filePath() const {
    return m_settings->fileName().toStdString();
}

IntegerPreference QSettingsPreferencesStore::readInteger(std::string_view key) const {
    // Pick up what other processes wrote since the last read.
    m_settings->sync();

    IntegerPreference result;
    const QString qkey = toQString(key);
    if (!QFileInfo::exists(m_settings->fileName())) {
        result.status = PreferenceStatus::StoreMissing;
        result.error = filePath() + " does not exist";
        return result;
    }
    if (!m_settings->contains(qkey)) {
        const qsizetype slash = qkey.lastIndexOf(u'/');
        const QString group = slash < 0 ? QString() : qkey.left(slash);
        bool groupExists = group.isEmpty();
        if (!groupExists) {
            m_settings->beginGroup(group);
            groupExists = !m_settings->allKeys().isEmpty();
            m_settings->endGroup();
        }
        result.status = groupExists ? PreferenceStatus::ValueMissing : PreferenceStatus::GroupMissing;
        result.error = filePath() + (groupExists ? " has no value \"" + std::string(key) + "\""
                                                 : " has no group \"" + group.toStdString() + "\"");
        return result;
    }
    const QVariant value = m_settings->value(qkey);
    bool ok = false;
    qlonglong number = 0;
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: {
        // Same rule as the settings-file reader of other programs: plain decimal
        // digits that fit in 64 signed bits.
        const bool isText = value.metaType().id() == QMetaType::QString;
        const bool isUnsigned64 =
            value.metaType().id() == QMetaType::ULongLong || value.metaType().id() == QMetaType::ULong;
        const QString text = isText         ? value.toString()
                             : isUnsigned64 ? QString::number(value.toULongLong())
                                            : QString::number(value.toLongLong());
        static const QRegularExpression plain(QStringLiteral("^-?[0-9]+$"));
        if (plain.match(text).hasMatch())
            number = text.toLongLong(&ok);
        break;
    }
    default:
        break;
    }
    if (!ok) {
        result.status = PreferenceStatus::NotAnInteger;
        result.error = "the value \"" + std::string(key) + "\" in " + filePath() + " is not an integer";
        return result;
    }
    result.status = PreferenceStatus::Found;
    result.value = number;
    return result;
}

bool QSettingsPreferencesStore::writeInteger(std::string_view key, std::int64_t value) {
    m_settings->setValue(toQString(key), QVariant::fromValue(static_cast<qlonglong>(value)));
    // Written through at once: the browsers' host may ask for the value any moment.
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

} // namespace Ovelin
