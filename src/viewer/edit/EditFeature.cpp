#include "edit/EditFeature.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>

#include "app/AppState.h"
#include "app/BusyGuard.h"
#include "app/ErrorText.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "browse/BrowseFeature.h"
#include "browse/PackLoader.h"
#include "browse/Selection.h"
#include "core/names/CaseTwins.h"
#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"
#include "core/system/FileIo.h"
#include "edit/FileDrop.h"
#include "edit/OpenWith.h"
#include "edit/TextEditorWindow.h"

namespace zrkview {
namespace {

bool IsEditableExtension(std::string_view name) {
  const std::string ext = zrk::AsciiLowerGbk(zrk::EntryExtension(name));
  return ext == "ini" || ext == "txt" || ext == "xml";
}

QString DisplayName(std::string_view gbk) { return QString::fromStdString(zrk::GbkToUtf8(gbk)); }

}  // namespace

std::unique_ptr<Feature> MakeEditFeature() { return std::make_unique<EditFeature>(); }

void EditFeature::Attach(MainWindow& window) {
  window_ = &window;
  MainControls& c = window.controls();
  connect(c.editAction, &QAction::triggered, this, &EditFeature::EditTextEntry);
  connect(c.openEntryAction, &QAction::triggered, this, &EditFeature::OpenEntry);
  connect(c.replaceAction, &QAction::triggered, this, &EditFeature::ReplaceEntryFromFile);
  connect(c.addFileAction, &QAction::triggered, this, &EditFeature::AddNewFile);
  connect(c.addNewFileAction, &QAction::triggered, this, &EditFeature::AddNewFile);
  new FileDrop(window,
               {c.mainList->viewport(), c.resultList->viewport(), c.folderList->viewport()});
  openWith_ = new OpenWith(window, *this);
  connect(c.openWithAction, &QAction::triggered, openWith_, &OpenWith::OpenEntry);
  connect(&window, &MainWindow::PackListed, this, &EditFeature::FollowReload);
}

bool EditFeature::HasUnsavedEdits() const {
  return editor_ && editor_->isVisible() && editor_->IsModified();
}

size_t EditFeature::EditedEntry() const {
  if (!editor_) return 0;
  const zrk::EntryTable& table = window_->state().entries();
  const size_t tagged = editor_->EntryIndex();
  if (table.Contains(tagged) && table.Name(tagged) == editor_->EntryName()) return tagged;
  for (size_t i = 1; i <= table.Size(); ++i)
    if (table.Name(i) == editor_->EntryName()) return i;
  return 0;
}

bool EditFeature::MayWriteOver(QWidget* parent, size_t index, const zrk::Bytes& before,
                               const QString& what) {
  const zrk::Pack* pack = window_->state().pack();
  if (!pack) return true;  // the write itself says why not
  const auto now = pack->ReadContent(index);
  if (now && *now == before) return true;
  const QString name = DisplayName(window_->state().entries().Name(index));
  //: %1 is the entry's name, %2 the write, such as "保存".
  return window_->prompts().Confirm(
      parent, tr("“%1”在打开之后被其他程序改过。%2会覆盖那次修改。\n\n仍要%2吗？").arg(name, what),
      EDIT_WARNING_CAPTION);
}

// After any load, the editor shows its entry as the pack holds it now: unchanged text is
// taken anew without a word; unsaved edits stay, and the user is told that the entry changed
// under them (their save asks before it writes over the change).
void EditFeature::FollowReload() {
  if (!editor_ || !editor_->isVisible() || savingAfterReload_) return;
  const zrk::Pack* pack = window_->state().pack();
  if (!pack) return;
  const size_t index = EditedEntry();
  std::optional<zrk::Bytes> now;
  if (index) {
    auto content = pack->ReadContent(index);
    if (content) now = std::move(*content);
  }
  if (now && *now == editorBase_) return;
  const QString name = DisplayName(editor_->EntryName());
  if (!editor_->IsModified() && now) {
    editorBase_ = *now;
    editor_->ShowEntry(index, editor_->EntryName(), name, DecodeEntryText(*now));
    return;
  }
  window_->prompts().Message(
      editor_,
      index ? tr("“%1”被其他程序改过了。你的修改还在编辑器里；保存时会先询问是否覆盖。").arg(name)
            : tr("“%1”已被其他程序删除或改名。你的修改还在编辑器里。").arg(name),
      EDIT_WARNING_CAPTION);
}

void EditFeature::ShutDown() {
  // The files it watches go with the session folder right after this.
  if (openWith_) openWith_->Stop();
}

void EditFeature::Fail(QWidget* parent, const QString& what, const zrk::Error& failure) {
  TellFailure(*window_, parent, tr("%1：\n%2").arg(what, FailureText(failure)), EDIT_ERROR_CAPTION,
              failure.kind);
}

void EditFeature::OpenEntry() {
  QTableView* list = window_->ActiveList();
  const size_t index = window_->FirstSelectedEntry(list);
  if (index == 0) return;
  if (IsEditableExtension(window_->state().entries().Name(index))) {
    EditTextEntry();
    return;
  }
  // Shown again: a sound plays from its start, a picture hidden by a right click comes back.
  if (auto* browse = window_->feature<BrowseFeature>()) browse->selection()->ShowEntry(list);
}

void EditFeature::EditTextEntry() {
  if (RefuseWhileBusy(*window_)) return;
  QTableView* list = window_->ActiveList();
  const size_t index = window_->FirstSelectedEntry(list);
  if (index == 0) return;

  const zrk::EntryTable& table = window_->state().entries();
  const std::string name(table.Name(index));
  if (!IsEditableExtension(name)) {
    // From the result list the refusal is silent, from the main list (and the folder view,
    // its other form) it is explained.
    if (list != window_->controls().resultList)
      window_->prompts().Message(window_, EDIT_ONLY_TEXT_WARNING, EDIT_WARNING_CAPTION);
    return;
  }

  // A body that cannot be read is refused: shown as empty text, a save would write that
  // emptiness over the entry. With no pack open (a failed reload keeps the old list) there
  // is no body to read at all.
  const zrk::Pack* pack = window_->state().pack();
  if (!pack) {
    window_->prompts().Message(window_, EDIT_NO_PACK_TEXT, EDIT_ERROR_CAPTION);
    return;
  }
  const auto content = pack->ReadContent(index);
  if (!content) {
    Fail(window_, EDIT_UNREADABLE_TEXT, content.failure());
    return;
  }
  const EditorText text = DecodeEntryText(*content);

  if (!editor_) {
    editor_ = new TextEditorWindow(window_);
    connect(editor_, &TextEditorWindow::SaveRequested, this, &EditFeature::SaveEditedText);
    editor_->SetConfirmDiscard([this](const QString& question) {
      return window_->prompts().Confirm(editor_, question, NOTICE_CAPTION);
    });
  } else if (!editor_->MayDiscardChanges()) {
    // The changed text stays, in front, to be saved first.
    editor_->raise();
    editor_->activateWindow();
    return;
  }
  editorBase_ = *content;
  editor_->ShowEntry(index, name, DisplayName(name), text);
  editor_->show();
  editor_->raise();
  editor_->activateWindow();
}

void EditFeature::SaveEditedText() {
  if (!editor_) return;
  if (RefuseWhileBusy(*window_)) return;
  zrk::Pack* open = window_->state().pack();
  if (!open) {
    window_->prompts().Message(editor_, EDIT_NO_PACK_TEXT, EDIT_ERROR_CAPTION);
    return;
  }
  // Another program wrote the pack since it was loaded: the save looks at the entry as the
  // pack holds it now, after a reload that keeps the editor and its text.
  if (zrk::Status s = open->CheckUnchanged(std::chrono::milliseconds(2000));
      !s && s.kind() == zrk::ErrorKind::Changed && !savingAfterReload_) {
    if (auto* browse = window_->feature<BrowseFeature>()) {
      savingAfterReload_ = true;
      browse->loader()->ReloadInPlace([this] {
        if (!editor_) {
          savingAfterReload_ = false;
          return;
        }
        SaveEditedText();
        savingAfterReload_ = false;
      });
      return;
    }
  }
  const size_t index = EditedEntry();
  if (index == 0) {
    window_->prompts().Message(
        editor_,
        tr("数据包里已没有“%1”（被删除或改名了），没有保存。你的修改还在编辑器里。")
            .arg(DisplayName(editor_->EntryName())),
        EDIT_ERROR_CAPTION);
    return;
  }
  if (editor_->IsReadOnly()) {
    window_->prompts().Message(editor_, editor_->ReadOnlyReason(), EDIT_WARNING_CAPTION);
    return;
  }
  // A text of mixed line breaks cannot keep them: the first save asks to write CR LF for
  // every one of them, and saves nothing without that consent.
  if (editor_->lineBreak() == LineBreak::Mixed) {
    if (!window_->prompts().Confirm(editor_, MIXED_BREAKS_QUESTION, NOTICE_CAPTION)) return;
    editor_->SetLineBreak(LineBreak::CrLf);
  }
  auto bytes = EncodeEditorText(editor_->Text(), editor_->lineBreak());
  if (!bytes) {
    window_->prompts().Message(editor_, QString::fromStdString(bytes.error()), EDIT_ERROR_CAPTION);
    return;
  }
  if (!window_->RequireWritablePack()) return;
  // Never over a change the editor has not shown: the user chooses, and whatever the choice,
  // neither text is lost without a word.
  if (!MayWriteOver(editor_, index, editorBase_, tr("保存", "the write, inside a question"))) {
    const auto now = window_->state().pack()->ReadContent(index);
    if (now && window_->prompts().Confirm(editor_,
                                          tr("要打开“%1”现在的内容吗？你修改的文字会复制到剪贴板。")
                                              .arg(DisplayName(editor_->EntryName())),
                                          NOTICE_CAPTION)) {
      QApplication::clipboard()->setText(editor_->Text());
      editorBase_ = *now;
      editor_->ShowEntry(index, editor_->EntryName(), DisplayName(editor_->EntryName()),
                         DecodeEntryText(*now));
    }
    return;
  }
  if (zrk::Status s = window_->state().pack()->RewriteEntryBody(index, *bytes); !s) {
    Fail(editor_, tr("保存失败，数据包没有改变"), s.failure());
    return;
  }
  editorBase_ = *bytes;
  editor_->MarkSaved();
  window_->NotifyEntryChanged(index);
  window_->ClearPropertyPanel();
  window_->prompts().Message(editor_, SAVED_TEXT, NOTICE_CAPTION);
}

std::optional<zrk::Bytes> EditFeature::ChooseAndReadFile(const QString& failText) {
  if (RefuseWhileBusy(*window_)) return std::nullopt;
  if (!window_->RequireWritablePack()) return std::nullopt;
  // Starts where the last file was taken from, else where exports go.
  const QString start = lastFileDir_.isEmpty() ? window_->state().exportDir : lastFileDir_;
  const QString path = window_->prompts().OpenFile(window_, OPEN_FILE_TITLE, QString(), start);
  if (path.isEmpty()) return std::nullopt;
  lastFileDir_ = QFileInfo(path).absolutePath();
  return ReadFileForPack(path, failText);
}

std::optional<zrk::Bytes> EditFeature::ReadFileForPack(const QString& path,
                                                       const QString& failText) {
  QString why;
  auto content = ReadFileForPack(path, why);
  if (!content)
    window_->prompts().Message(window_, tr("%1：\n%2").arg(failText, why), EDIT_ERROR_CAPTION);
  return content;
}

std::optional<zrk::Bytes> EditFeature::ReadFileForPack(const QString& path, QString& why) {
  // Read whole, a file larger than any pack can hold would only exhaust memory.
  const QFileInfo info(path);
  if (info.isFile() && info.size() > TooLargeForPack()) {
    why = tr("文件有 %1 字节，数据包最多只能存放 %2 字节").arg(info.size()).arg(TooLargeForPack());
    return std::nullopt;
  }
  auto content = zrk::ReadWholeFile(QFile::encodeName(path).toStdString());
  if (!content) {
    why = FailureText(content.failure());
    return std::nullopt;
  }
  return std::move(*content);
}

void EditFeature::ReplaceEntryFromFile() {
  auto content = ChooseAndReadFile(tr("无法读取这个文件，没有替换"));
  if (!content) return;
  const size_t index = window_->FirstSelectedEntry();
  if (index == 0) return;
  WriteReplacement(index, *content);
}

bool EditFeature::ReplaceEntryContent(size_t index, zrk::ByteView content) {
  if (RefuseWhileBusy(*window_)) return false;
  if (!window_->RequireWritablePack()) return false;
  return WriteReplacement(index, content);
}

bool EditFeature::WriteReplacement(size_t index, zrk::ByteView content) {
  if (zrk::Status s = window_->state().pack()->RewriteEntryBody(index, content); !s) {
    Fail(window_, tr("替换失败，数据包没有改变"), s.failure());
    return false;
  }
  window_->NotifyEntryChanged(index);
  window_->prompts().Message(window_, REPLACED_TEXT, NOTICE_CAPTION);
  window_->ClearPropertyPanel();
  return true;
}

std::optional<std::string> EditFeature::NewEntryName(MainWindow& window, const QString& entered,
                                                     const QString& notDone) {
  QString why;
  auto name = NewEntryName(entered, why);
  if (!name)
    //: %1 says why the name cannot be used, %2 what was not done, such as "没有添加".
    window.prompts().Message(&window, tr("%1，%2。").arg(why, notDone), EDIT_ERROR_CAPTION);
  return name;
}

std::optional<std::string> EditFeature::NewEntryName(const QString& entered, QString& why) {
  auto gbk = zrk::Utf8TextToGbk(entered.toStdString());
  if (!gbk) {
    why = tr("文件名中有 GBK 编码无法表示的字符");
    return std::nullopt;
  }
  std::string name = zrk::AsciiLowerGbk(*gbk);
  if (!zrk::CheckNewEntryName(name)) {
    why = tr("文件名中有控制字符（如换行符）");
    return std::nullopt;
  }
  if (name.size() > zrk::PACK_NAME_SIZE) {
    why = tr("文件名太长：%1 字节，数据包里的文件名最多 %2 字节")
              .arg(QString::number(name.size()), QString::number(zrk::PACK_NAME_SIZE));
    return std::nullopt;
  }
  // The rule every way of making a name follows: whatever unpack would refuse is refused.
  auto checked = zrk::MakeNewEntryName(name);
  if (!checked) {
    //: %1 is the reason, in English.
    why = tr("解压时会拒绝这个文件名（%1）").arg(QString::fromStdString(checked.error()));
    return std::nullopt;
  }
  return std::move(*checked);
}

size_t EditFeature::TakenBy(const zrk::EntryTable& table, std::string_view gbk, size_t except) {
  return zrk::FindNameIgnoringCase(table, gbk, except);
}

bool EditFeature::NameTaken(MainWindow& window, std::string_view gbk, size_t except,
                            const QString& notDone, const QString& caption) {
  const zrk::EntryTable& table = window.state().entries();
  const size_t other = TakenBy(table, gbk, except);
  if (other == 0) return false;
  TellNameTaken(window, other, notDone, caption);
  return true;
}

void EditFeature::TellNameTaken(MainWindow& window, size_t other, const QString& notDone,
                                const QString& caption) {
  const zrk::EntryTable& table = window.state().entries();
  window.prompts().Message(
      &window,
      //: %1 is the entry already in the pack, %2 says what was not done, such as "没有添加".
      tr("数据包里已经有“%1”（文件名不区分字母大小写），%2。")
          .arg(QString::fromStdString(zrk::GbkToUtf8Lossy(table.Name(other))), notDone),
      caption);
}

void EditFeature::AddNewFile() {
  // The file is read before the name is asked for, so that an unreadable file costs no typing.
  auto content = ChooseAndReadFile(tr("无法读取这个文件，没有添加"));
  if (!content) return;
  AddContent(*content, ADD_NAME_INITIAL);
}

EditFeature::AddOutcome EditFeature::AddContent(const zrk::Bytes& content, const QString& initial) {
  const auto entered =
      window_->prompts().InputText(window_, ADD_NAME_CAPTION, ADD_NAME_PROMPT, initial);
  if (!entered) return AddOutcome::Stop;
  if (entered->isEmpty()) return AddOutcome::Skipped;

  const auto entry = NewEntryName(*window_, *entered, tr("没有添加"));
  if (!entry) return AddOutcome::Skipped;
  const std::string& name = *entry;
  zrk::Pack* pack = window_->state().pack();
  if (NameTaken(*window_, name, 0, tr("没有添加"), EDIT_ERROR_CAPTION)) return AddOutcome::Skipped;

  auto index = pack->AppendEntry(name, content);
  if (!index) {
    Fail(window_, tr("添加失败，数据包没有改变"), index.failure());
    // What failed for this file fails for the next one too (a pack changed by another
    // program, a full disk): the rest of a drop is not offered.
    return AddOutcome::Stop;
  }
  window_->NotifyEntryAppended();
  window_->prompts().Message(window_, ADDED_TEXT + DisplayName(name), ADDED_CAPTION);
  return AddOutcome::Added;
}

void EditFeature::AddDroppedFiles(const QStringList& files, const QStringList& folders,
                                  const QString& folder) {
  if (RefuseWhileBusy(*window_)) return;
  if (!window_->RequireWritablePack()) return;
  QStringList added, notAdded;
  for (const QString& f : folders)
    notAdded << tr("%1（文件夹不能添加到数据包，只能添加文件）").arg(QDir::toNativeSeparators(f));

  std::optional<QString> into;
  if (!files.isEmpty()) {
    into = window_->prompts().InputText(
        window_, ADD_NAME_CAPTION,
        tr("把拖入的 %1 个文件放进数据包里的哪个文件夹？（文件夹前面必须添加 ..\\ ）")
            .arg(files.size()),
        folder.isEmpty() ? ADD_NAME_INITIAL : folder);
    if (into && !into->isEmpty() && !into->endsWith(QLatin1Char('\\')))
      into->append(QLatin1Char('\\'));
  }
  bool stopped = false;
  for (const QString& path : files) {
    if (!into || stopped) break;
    const QString shownPath = QDir::toNativeSeparators(path);
    QString why;
    auto content = ReadFileForPack(path, why);
    if (!content) {
      notAdded << tr("%1（无法读取：%2）").arg(shownPath, why);
      continue;
    }
    // A name the pack cannot hold is asked for again, as typed so far.
    QString text = *into + QFileInfo(path).fileName();
    std::optional<std::string> name;
    while (!(name = NewEntryName(text, why))) {
      const auto again = window_->prompts().InputText(
          window_, ADD_NAME_CAPTION, tr("%1：\n%2").arg(why, ADD_NAME_PROMPT.text()), text);
      if (!again || again->isEmpty()) break;
      text = *again;
    }
    if (!name) {
      notAdded << tr("%1（没有给出可用的文件名）").arg(shownPath);
      continue;
    }
    zrk::Pack* pack = window_->state().pack();
    if (const size_t other = TakenBy(pack->Entries(), *name)) {
      notAdded << tr("%1（数据包里已经有“%2”，文件名不区分字母大小写）")
                      .arg(shownPath, DisplayName(pack->Entries().Name(other)));
      continue;
    }
    auto index = pack->AppendEntry(*name, *content);
    if (!index) {
      Fail(window_, tr("添加 %1 失败，数据包没有改变").arg(shownPath), index.failure());
      // What failed for this file fails for the next one too (a pack changed by another
      // program, a full disk): the rest is not tried.
      stopped = true;
      notAdded << tr("%1（添加失败）").arg(shownPath);
      continue;
    }
    window_->NotifyEntryAppended();
    added << DisplayName(*name);
  }
  if (added.isEmpty() && notAdded.isEmpty()) return;
  QString text;
  if (!added.isEmpty()) text = tr("已新增 %1 个文件：\n%2").arg(added.size()).arg(added.join('\n'));
  if (!notAdded.isEmpty()) {
    if (!text.isEmpty()) text += QStringLiteral("\n\n");
    text += tr("没有添加：\n%1").arg(notAdded.join('\n'));
  }
  window_->prompts().Message(window_, text, added.isEmpty() ? EDIT_ERROR_CAPTION : ADDED_CAPTION);
}

}  // namespace zrkview
