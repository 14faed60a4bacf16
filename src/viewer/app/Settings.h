#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace zrkview {

/// The settings file Config.ini: a GBK profile file. Every read goes to the file, every
/// write replaces it whole; failures read as empty and are not reported.
class Settings {
 public:
  /// Settings in `path`.
  explicit Settings(QString path);

  /// The file in use.
  const QString& path() const { return path_; }
  /// The value of key in section; empty when missing or not convertible.
  QString Read(const QString& section, const QString& key) const;
  /// Writes a value; false when it could not be written.
  bool Write(const QString& section, const QString& key, const QString& value);
  /// Writes several keys of one section in one replacement of the file; false, and nothing
  /// written, when any of them could not be.
  bool Write(const QString& section, const QList<QPair<QString, QString>>& values);

 private:
  QString path_;
};

}  // namespace zrkview
