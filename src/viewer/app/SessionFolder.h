#pragma once

#include <QString>

namespace zrkview {

/// A private folder of this process for files handed to other programs (rows dragged out,
/// entries opened with their default program). It is made on first use, readable by the
/// user alone, and removed with everything in it when the viewer closes. A folder that a
/// crashed viewer left behind is recognised by its lock, which nobody holds any more, and
/// cleared by the next start.
class SessionFolder {
 public:
  /// A session folder to be made below `base` when first needed.
  explicit SessionFolder(QString base);
  ~SessionFolder();
  SessionFolder(const SessionFolder&) = delete;
  SessionFolder& operator=(const SessionFolder&) = delete;

  /// A new, empty folder inside the session folder, whose name begins with `prefix`. Empty
  /// when it cannot be made; `error` then says why.
  QString NewFolder(const QString& prefix, QString* error = nullptr);
  /// The session folder; empty until the first NewFolder.
  const QString& Path() const { return path_; }
  /// Removes the session folder with everything in it; a later NewFolder makes a new one.
  void Remove();

  /// Removes the folders below `base` that viewers which are no longer running left behind.
  static void ClearStale(const QString& base);

 private:
  bool Make(QString* error);

  QString base_;
  QString path_;
  int lockFd_ = -1;
  int next_ = 0;
};

}  // namespace zrkview
