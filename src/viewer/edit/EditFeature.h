#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "app/Feature.h"
#include "app/UiText.h"
#include "core/base/Bytes.h"
#include "core/base/EntryTable.h"
#include "core/base/Result.h"
#include "core/pack/PayloadCodec.h"

class QWidget;

namespace zrkview {

class MainWindow;
class OpenWith;
class TextEditorWindow;

/// Texts of the editing commands.
inline constexpr UiText EDIT_ONLY_TEXT_WARNING =
    QT_TRANSLATE_NOOP("zrkview", "仅支持 ini txt xml 文件");
inline constexpr UiText EDIT_WARNING_CAPTION = QT_TRANSLATE_NOOP("zrkview", "警告");
inline constexpr UiText SAVED_TEXT = QT_TRANSLATE_NOOP("zrkview", "保存成功");
inline constexpr UiText REPLACED_TEXT = QT_TRANSLATE_NOOP("zrkview", "替换成功");
inline constexpr UiText NOTICE_CAPTION = QT_TRANSLATE_NOOP("zrkview", "提示");
inline constexpr UiText ADD_NAME_PROMPT =
    QT_TRANSLATE_NOOP("zrkview", "请输入欲添加的文件名（文件名前面必须添加 ..\\ ）");
inline constexpr UiText ADD_NAME_CAPTION = QT_TRANSLATE_NOOP("zrkview", "新增文件");
inline const QString ADD_NAME_INITIAL = QStringLiteral("..\\");
inline constexpr UiText ADDED_TEXT = QT_TRANSLATE_NOOP("zrkview", "已新增文件\r\n");
inline constexpr UiText ADDED_CAPTION = QT_TRANSLATE_NOOP("zrkview", "新增成功");
inline constexpr UiText EDIT_ERROR_CAPTION = QT_TRANSLATE_NOOP("zrkview", "错误");
/// The question before the first save of a text whose line breaks are mixed.
inline constexpr UiText MIXED_BREAKS_QUESTION = QT_TRANSLATE_NOOP(
    "zrkview",
    "这个文件的换行符不统一（CR LF、LF、CR 混用）。\n保存时要把所有换行符都写成 CR LF 吗？\n"
    "选择“否”则不保存。");
/// Refusals of the editor when the entry's body cannot be read.
inline constexpr UiText EDIT_UNREADABLE_TEXT =
    QT_TRANSLATE_NOOP("zrkview", "无法读取这个文件的内容，没有打开编辑器");
inline constexpr UiText EDIT_NO_PACK_TEXT =
    QT_TRANSLATE_NOOP("zrkview", "没有打开的数据包，无法读取这个文件的内容。请先载入数据包。");
/// Title of the open dialog of replace and add.
inline constexpr UiText OPEN_FILE_TITLE = QT_TRANSLATE_NOOP("zrkview", "打开");

/// Editing the pack: the text editor, replacing an entry from a file, adding a file. Every
/// write goes through the pack writer, which checks it; a failure is shown, never a success.
/// All commands are held off while a load, a search, an unpack-all or an export runs.
class EditFeature : public QObject, public Feature {
  Q_OBJECT
 public:
  void Attach(MainWindow& window) override;
  /// Stops watching the files opened with other programs.
  void ShutDown() override;

  /// The open editor window, or null.
  TextEditorWindow* editor() const { return editor_; }
  /// "用默认程序打开" and its watch over the opened files.
  OpenWith* openWith() const { return openWith_; }
  /// Asks, when entry `index` no longer holds `before` (the content a window showed before it
  /// was changed: another program wrote it since), whether to write over that change; true
  /// to go on. `what` names the write ("保存", "放回").
  bool MayWriteOver(QWidget* parent, size_t index, const zrk::Bytes& before, const QString& what);

 public slots:
  /// "编辑": opens the current entry in the text editor (ini, txt and xml only).
  void EditTextEntry();
  /// Enter in a list: "编辑" for a text entry, the entry's preview for any other.
  void OpenEntry();
  /// The editor's 文件 › 保存: stores the edited text as the entry's new body.
  void SaveEditedText();
  /// "替换": replaces the current entry's content with a file's.
  void ReplaceEntryFromFile();
  /// "添加新文件" and 文件 › 添加文件: adds a file as a new entry.
  void AddNewFile();

 public:
  /// Adds files dropped on a list into one folder of the pack, asked for once (proposing
  /// `folder`, the folder of the row they were dropped on), each under its file name and by
  /// the rules of "添加新文件". A name the pack cannot hold is asked for again, with the text
  /// kept; one message at the end lists what was added and what not, and why (the folders
  /// among them are never added). Cancelling the folder prompt adds nothing.
  void AddDroppedFiles(const QStringList& files, const QStringList& folders = {},
                       const QString& folder = {});
  /// Puts `content` into entry `index` as "替换" does, with its checks and messages; true
  /// when the pack was written.
  bool ReplaceEntryContent(size_t index, zrk::ByteView content);

 public:
  /// The largest file that can go into a pack: the game's unpacking gives back no more.
  static constexpr qint64 TooLargeForPack() { return zrk::MAX_ENTRY_BYTES; }
  /// True while the text editor holds edits that are not saved.
  bool HasUnsavedEdits() const;

  /// A name typed for a new or renamed entry in its pack form: GBK, A-Z lower-cased, short
  /// enough for a record. Says why not (ending with `notDone`) and gives nothing otherwise.
  static std::optional<std::string> NewEntryName(MainWindow& window, const QString& entered,
                                                 const QString& notDone);
  /// The same, without a message: the reason goes to `why` instead.
  static std::optional<std::string> NewEntryName(const QString& entered, QString& why);
  /// The entry other than `except` whose name is `gbk` or differs from it only in the case of
  /// A-Z (the two would be one file on the game's Windows), or 0 when there is none. Adding,
  /// renaming and drops all ask here.
  static size_t TakenBy(const zrk::EntryTable& table, std::string_view gbk, size_t except = 0);
  /// True, after a message that names the existing entry (ending with `notDone`), when
  /// TakenBy finds an entry.
  static bool NameTaken(MainWindow& window, std::string_view gbk, size_t except,
                        const QString& notDone, const QString& caption);
  /// The message of NameTaken, for a caller that found entry `other` itself.
  static void TellNameTaken(MainWindow& window, size_t other, const QString& notDone,
                            const QString& caption);

 private:
  void Fail(QWidget* parent, const QString& what, const zrk::Error& failure);
  /// The common start of replace and add: nothing else runs, the pack may be written, and the
  /// user chose a file that could be read. Its bytes, or nothing (the user was told why).
  std::optional<zrk::Bytes> ChooseAndReadFile(const QString& failText);
  // Reads a file to be stored in the pack; says why not (beginning with `failText`).
  std::optional<zrk::Bytes> ReadFileForPack(const QString& path, const QString& failText);
  // The same, without a message: the reason goes to `why` instead.
  std::optional<zrk::Bytes> ReadFileForPack(const QString& path, QString& why);
  // What became of one file offered for adding.
  enum class AddOutcome { Added, Skipped, Stop };
  // Asks for the name of a new entry (proposing `initial`) and adds `content` under it.
  AddOutcome AddContent(const zrk::Bytes& content, const QString& initial);
  // Writes `content` into entry `index` and says how it went.
  bool WriteReplacement(size_t index, zrk::ByteView content);
  // After a load: the editor's entry as the pack now holds it, shown or said.
  void FollowReload();
  // The entry the editor shows, found by its name in the table as it is now; 0 when gone.
  size_t EditedEntry() const;

  MainWindow* window_ = nullptr;
  // The content the editor's text came from (or last saved): a save over anything else
  // would write over another program's change unseen.
  zrk::Bytes editorBase_;
  // A save waits for the reload that shows the pack as it is now: that reload says nothing.
  bool savingAfterReload_ = false;
  QString lastFileDir_;  ///< the folder of the last file chosen for replacing or adding
  QPointer<TextEditorWindow> editor_;
  OpenWith* openWith_ = nullptr;
};

}  // namespace zrkview
