<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>BusyGuard</name>
    <message>
        <source>正在载入文件列表，请等它结束后再试</source>
        <translation>The file list is loading. Please try again when it has finished</translation>
    </message>
    <message>
        <source>正在查找，请等它结束后再试</source>
        <translation>A search is running. Please try again when it has finished</translation>
    </message>
    <message>
        <source>正在全部解压，请等它结束后再试</source>
        <translation>Unpack All is running. Please try again when it has finished</translation>
    </message>
    <message>
        <source>正在整理数据包，请等它结束后再试</source>
        <translation>The pack is being compacted. Please try again when it has finished</translation>
    </message>
    <message>
        <source>正在导出，请等它结束后再试</source>
        <translation>An export is running. Please try again when it has finished</translation>
    </message>
</context>
<context>
    <name>EditorText</name>
    <message>
        <source>文本中的字符“%1”无法用 GBK 编码保存，没有保存。</source>
        <translation>The character &quot;%1&quot; in the text cannot be saved in the GBK encoding. Nothing was saved.</translation>
    </message>
</context>
<context>
    <name>ErrorText</name>
    <message>
        <source>无法打开文件</source>
        <translation>Cannot open the file</translation>
    </message>
    <message>
        <source>文件格式不正确或已损坏</source>
        <translation>The file has the wrong format or is damaged</translation>
    </message>
    <message>
        <source>读写文件时出错</source>
        <translation>Error while reading or writing the file</translation>
    </message>
    <message>
        <source>文件或磁盘只能读取，不能写入</source>
        <translation>The file or disk is read-only</translation>
    </message>
    <message>
        <source>找不到文件</source>
        <translation>File not found</translation>
    </message>
    <message>
        <source>文件已被其他程序改动</source>
        <translation>The file was changed by another program</translation>
    </message>
    <message>
        <source>文件正被其他程序使用</source>
        <translation>The file is in use by another program</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>Not enough disk space</translation>
    </message>
    <message>
        <source>这个文件名不能写入</source>
        <translation>This file name cannot be written</translation>
    </message>
    <message>
        <source>操作已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>操作失败</source>
        <translation>The operation failed</translation>
    </message>
    <message>
        <source>数据包在载入后被其他程序修改过，列表已经过期。
请点击“载入Data”或“管理Data”重新载入后再试。</source>
        <translation>Another program changed the pack after it was loaded, so the list is out of date.
Please reload it with &quot;Load Data&quot; or &quot;Manage Data&quot; and try again.</translation>
    </message>
    <message>
        <source>另一个程序正在使用这个数据包，请等它结束后再试。</source>
        <translation>Another program is using this pack. Please wait until it has finished and try again.</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <extracomment>%1 is the kind of failure, %2 the system&apos;s own detail (in English).</extracomment>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>ExportReport</name>
    <message>
        <source>……另有 %1 个</source>
        <translation>... and %1 more</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <extracomment>%1 is a file&apos;s name, %2 why it was not written (or what went wrong).</extracomment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1：与后面的 %2 是同一个文件，被它覆盖</source>
        <extracomment>%1 is a file&apos;s name, %2 the later entry that went to the same file on disk.</extracomment>
        <translation>%1: the same file as %2 further on, which overwrote it</translation>
    </message>
    <message>
        <source>以下 %1 个文件没有导出：</source>
        <translation>Not exported (%1 files):</translation>
    </message>
    <message>
        <source>以下 %1 个文件已导出，但请注意：</source>
        <translation>Exported, but please note (%1 files):</translation>
    </message>
    <message>
        <source>导出已取消，还有 %1 个文件没有导出。</source>
        <translation>The export was cancelled; %1 files were not exported.</translation>
    </message>
    <message>
        <source>%1：已解压 %2 个文件，还有 %3 个没有解压。</source>
        <extracomment>%1 says that unpacking was cancelled; %2 and %3 count the files done and not done.</extracomment>
        <translation>%1: %2 files unpacked, %3 not unpacked.</translation>
    </message>
    <message>
        <source>其中 %1 个文件没有解压：</source>
        <translation>Not unpacked (%1 files):</translation>
    </message>
    <message>
        <source>其中 %1 个文件已写出，但请注意：</source>
        <translation>Written, but please note (%1 files):</translation>
    </message>
    <message>
        <source>以下 %1 个文件没有拖出：</source>
        <translation>Not dragged out (%1 files):</translation>
    </message>
    <message>
        <source>以下 %1 个文件已拖出，但请注意：</source>
        <translation>Dragged out, but please note (%1 files):</translation>
    </message>
    <message>
        <source>%1：与前面的文件同名，存为 %2</source>
        <extracomment>%1 is a file&apos;s name, %2 the name it was written under instead of its own.</extracomment>
        <translation>%1: same name as an earlier file, saved as %2</translation>
    </message>
</context>
<context>
    <name>QtPrompts</name>
    <message>
        <source>驱动器</source>
        <translation>Drive</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>%1 文件</source>
        <translation>%1 File</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>SizeText</name>
    <message>
        <source>%1 字节</source>
        <extracomment>%1 is a number of bytes, with the locale&apos;s digit groups.</extracomment>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <extracomment>%1 is the rounded size (&quot;31.8 MB&quot;), %2 the exact one (&quot;33,344,512 bytes&quot;).</extracomment>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Vellmar 资源查看器</source>
        <translation>Vellmar resource viewer</translation>
    </message>
    <message>
        <source>启动时打开的包</source>
        <translation>a pack to open at start</translation>
    </message>
    <message>
        <source>代替 Config.ini 使用的设置文件</source>
        <translation>settings file to use instead of Config.ini</translation>
    </message>
    <message>
        <source>zrkview：没有显示器（未设置 DISPLAY 或 WAYLAND_DISPLAY）；命令行工具 zrk 不需要显示器</source>
        <translation>zrkview: no display (DISPLAY/WAYLAND_DISPLAY not set); the command-line tool zrk works without one</translation>
    </message>
</context>
<context>
    <name>zrkview</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>数据包已被其他程序修改，请点击“载入Data”或“管理Data”重新载入</source>
        <translation>Another program changed the pack. Reload it with &quot;Load Data&quot; or &quot;Manage Data&quot;</translation>
    </message>
    <message>
        <source>信息：</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>如遇到BUG,或者不懂的<byte value="xd"/>
又或者，有什么好的建议<byte value="xd"/>
请进Quillon教学群详谈</source>
        <translation>Found a bug, or something you do not understand?<byte value="xd"/>
Or have a good idea?<byte value="xd"/>
Come and talk about it in the Quillon tutorial group</translation>
    </message>
    <message>
        <source>《Vellmar》资源查看器 V%1</source>
        <translation>Vellmar Resource Viewer V%1</translation>
    </message>
    <message>
        <source>《Vellmar》资源查看器 V%1   </source>
        <translation>Vellmar Resource Viewer V%1   </translation>
    </message>
    <message>
        <source>欢迎来到幻想乡,人类,这里已经不是你熟知的那个世界了,现在,你必须按照吾说的话去做,否则,你将永远都回不到原来的世界！咩哈哈！</source>
        <translation>Welcome to Gensokyo, human. This is no longer the world you know. Now you must do as I say, or you will never get back to your own world! Mwahaha!</translation>
    </message>
    <message>
        <source>zrk 工作组</source>
        <translation>zrk team</translation>
    </message>
    <message>
        <source>灰烬手记</source>
        <translation>Ashen Notes</translation>
    </message>
    <message>
        <source>请选择导出文件保存目录</source>
        <translation>Choose the folder for exported files</translation>
    </message>
    <message>
        <source>请选择Vellmar的安装目录</source>
        <translation>Choose the folder where Vellmar is installed</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>     备注</source>
        <translation>     Note</translation>
    </message>
    <message>
        <source>未能打开Data.zrk，请查看安装目录是否正确</source>
        <translation>Could not open Data.zrk. Please check that the installation folder is correct</translation>
    </message>
    <message>
        <source>c错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>无法载入这个数据包，原来的列表保持不变</source>
        <translation>Cannot load this pack; the list stays as it was</translation>
    </message>
    <message>
        <source>载入完成</source>
        <translation>Loading finished</translation>
    </message>
    <message>
        <source>Vellmar数据包（*.zrk）|*.zrk</source>
        <translation>Vellmar packs (*.zrk)|*.zrk</translation>
    </message>
    <message>
        <source>（无）</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>找不到这个数据包，已将它从最近打开的列表中删除：</source>
        <translation>This pack is no longer there and was removed from the recent packs:</translation>
    </message>
    <message>
        <source>请为以下文件输入备注</source>
        <translation>Enter a note for this file</translation>
    </message>
    <message>
        <source><byte value="xd"/>
备注为：</source>
        <translation><byte value="xd"/>
Note:</translation>
    </message>
    <message>
        <source>正在努力翻阅中！请稍后 ~(≧▽≦)/~</source>
        <translation>Searching hard! Please wait ~(^o^)/~</translation>
    </message>
    <message>
        <source>未找到或者已达到末尾</source>
        <translation>Not found, or the end of the list was reached</translation>
    </message>
    <message>
        <source>查找文件</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>仅支持 ini txt xml 文件</source>
        <translation>Only ini, txt and xml files can be edited</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>保存成功</source>
        <translation>Saved</translation>
    </message>
    <message>
        <source>替换成功</source>
        <translation>Replaced</translation>
    </message>
    <message>
        <source>请输入欲添加的文件名（文件名前面必须添加 ..\ ）</source>
        <translation>Enter the name of the file to add (the name must begin with ..\ )</translation>
    </message>
    <message>
        <source>新增文件</source>
        <translation>Add file</translation>
    </message>
    <message>
        <source>已新增文件<byte value="xd"/>
</source>
        <translation>File added<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>新增成功</source>
        <translation>Added</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>这个文件的换行符不统一（CR LF、LF、CR 混用）。
保存时要把所有换行符都写成 CR LF 吗？
选择“否”则不保存。</source>
        <translation>This file mixes kinds of line break (CR LF, LF and CR).
Write every line break as CR LF when saving?
Choose &quot;No&quot; to leave the file unsaved.</translation>
    </message>
    <message>
        <source>无法读取这个文件的内容，没有打开编辑器</source>
        <translation>Cannot read the contents of this file; the editor was not opened</translation>
    </message>
    <message>
        <source>没有打开的数据包，无法读取这个文件的内容。请先载入数据包。</source>
        <translation>No pack is open, so the contents of this file cannot be read. Please load a pack first.</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>这个文件含有不是 GBK 编码的字节（标成 &lt;XX&gt; 的地方），保存会改变它们，所以只能查看，不能保存。</source>
        <translation>This file holds bytes that are not GBK text (marked &lt;XX&gt;). Saving would change them, so the file can be viewed but not saved.</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>重命名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>整理数据包</source>
        <translation>Compact pack</translation>
    </message>
    <message>
        <source>全部解压</source>
        <translation>Unpack All</translation>
    </message>
    <message>
        <source>没有打开的数据包，请先载入Data</source>
        <translation>No pack is open. Please load Data first</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>已导出</source>
        <translation>Exported</translation>
    </message>
    <message>
        <source>存放在【导出文件存放目录】</source>
        <translation>Saved in [the export folder]</translation>
    </message>
    <message>
        <source>解压完成</source>
        <translation>Unpacking finished</translation>
    </message>
    <message>
        <source>解压已取消</source>
        <translation>Unpacking cancelled</translation>
    </message>
    <message>
        <source>补丁生成</source>
        <translation>Make patch</translation>
    </message>
    <message>
        <source>patch二代（*.patch2）|*.patch2</source>
        <translation>Patch, second generation (*.patch2)|*.patch2</translation>
    </message>
    <message>
        <source>这个文件解压后有 %1，太大，不预览。</source>
        <translation>This file unpacks to %1, too large to preview.</translation>
    </message>
    <message>
        <source>（空文件）</source>
        <translation>(empty file)</translation>
    </message>
    <message>
        <source>……（只显示前 1 MiB）</source>
        <translation>… (only the first 1 MiB is shown)</translation>
    </message>
    <message>
        <source>……（只显示前 64 KiB，共 %1 字节）</source>
        <translation>… (only the first 64 KiB is shown, of %1 bytes)</translation>
    </message>
    <message>
        <source>无法读取这个文件的内容：</source>
        <translation>The content of this file cannot be read:</translation>
    </message>
    <message>
        <source>%1 个文件，%2</source>
        <translation>%1 files, %2</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>压缩后</source>
        <translation>Packed</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Remark</translation>
    </message>
    <message>
        <source>文件数</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>请输入新的文件夹名：</source>
        <translation>Enter the new folder name:</translation>
    </message>
    <message>
        <source>未找到或者已达到开头</source>
        <translation>Not found, or the top of the list was reached</translation>
    </message>
    <message>
        <source>请输入新的文件名（文件名前面必须添加 ..\ ）：</source>
        <translation>Enter the new name (the name must begin with ..\ ):</translation>
    </message>
</context>
<context>
    <name>zrkview::BrowseFeature</name>
    <message>
        <source>已添加文件，数据包现有 %1 个文件</source>
        <translation>Files added; the pack now holds %1 files</translation>
    </message>
</context>
<context>
    <name>zrkview::DragOut</name>
    <message>
        <source>没有打开的数据包，请先载入Data</source>
        <translation>No pack is open. Please load Data first</translation>
    </message>
    <message>
        <source>一次最多拖出 %1 个文件、共 %2 MB；这次选中了 %3 个文件、共 %4 MB。
请用右键菜单的“导出”导出这么多文件。</source>
        <translation>At most %1 files and %2 MB can be dragged out at once; %3 files and %4 MB are selected.
Use &quot;Export&quot; in the right-click menu for this many files.</translation>
    </message>
    <message>
        <source>无法拖出：%1</source>
        <translation>Cannot drag out: %1</translation>
    </message>
</context>
<context>
    <name>zrkview::EditFeature</name>
    <message>
        <source>%1：
%2</source>
        <translation>%1:
%2</translation>
    </message>
    <message>
        <source>保存失败，数据包没有改变</source>
        <translation>Saving failed; the pack is unchanged</translation>
    </message>
    <message>
        <source>无法读取这个文件，没有替换</source>
        <translation>Cannot read this file; nothing was replaced</translation>
    </message>
    <message>
        <source>替换失败，数据包没有改变</source>
        <translation>Replacing failed; the pack is unchanged</translation>
    </message>
    <message>
        <source>无法读取这个文件，没有添加</source>
        <translation>Cannot read this file; nothing was added</translation>
    </message>
    <message>
        <source>没有添加</source>
        <translation>nothing was added</translation>
    </message>
    <message>
        <source>添加失败，数据包没有改变</source>
        <translation>Adding failed; the pack is unchanged</translation>
    </message>
    <message>
        <source>文件有 %1 字节，数据包最多只能存放 %2 字节</source>
        <translation>The file has %1 bytes; a pack can hold at most %2 bytes</translation>
    </message>
    <message>
        <source>数据包里已经有“%1”（文件名不区分字母大小写），%2。</source>
        <extracomment>%1 is the entry already in the pack, %2 says what was not done, such as &quot;没有添加&quot;.</extracomment>
        <translation>The pack already has &quot;%1&quot; (names that differ only in letter case count as the same); %2.</translation>
    </message>
    <message>
        <source>%1，%2。</source>
        <extracomment>%1 says why the name cannot be used, %2 what was not done, such as &quot;没有添加&quot;.</extracomment>
        <translation>%1; %2.</translation>
    </message>
    <message>
        <source>文件名中有 GBK 编码无法表示的字符</source>
        <translation>The name has characters that GBK cannot hold</translation>
    </message>
    <message>
        <source>文件名中有控制字符（如换行符）</source>
        <translation>The name has control characters (such as a line break)</translation>
    </message>
    <message>
        <source>文件名太长：%1 字节，数据包里的文件名最多 %2 字节</source>
        <translation>The name is too long: %1 bytes; names in a pack have at most %2 bytes</translation>
    </message>
    <message>
        <source>%1（文件夹不能添加到数据包，只能添加文件）</source>
        <translation>%1 (a folder cannot be added to a pack, only files)</translation>
    </message>
    <message>
        <source>把拖入的 %1 个文件放进数据包里的哪个文件夹？（文件夹前面必须添加 ..\ ）</source>
        <translation>Which folder of the pack should the %1 dropped files go into? (the folder must begin with ..\ )</translation>
    </message>
    <message>
        <source>%1（无法读取：%2）</source>
        <translation>%1 (cannot be read: %2)</translation>
    </message>
    <message>
        <source>%1（没有给出可用的文件名）</source>
        <translation>%1 (no usable name was given)</translation>
    </message>
    <message>
        <source>%1（数据包里已经有“%2”，文件名不区分字母大小写）</source>
        <translation>%1 (the pack already has &quot;%2&quot;; names that differ only in letter case count as the same)</translation>
    </message>
    <message>
        <source>添加 %1 失败，数据包没有改变</source>
        <translation>Adding %1 failed; the pack is unchanged</translation>
    </message>
    <message>
        <source>%1（添加失败）</source>
        <translation>%1 (adding failed)</translation>
    </message>
    <message>
        <source>已新增 %1 个文件：
%2</source>
        <translation>%1 files added:
%2</translation>
    </message>
    <message>
        <source>没有添加：
%1</source>
        <translation>Not added:
%1</translation>
    </message>
    <message>
        <source>“%1”在打开之后被其他程序改过。%2会覆盖那次修改。

仍要%2吗？</source>
        <extracomment>%1 is the entry&apos;s name, %2 the write, such as &quot;保存&quot;.</extracomment>
        <translation>Another program changed “%1” after it was opened. To %2 now writes over that change.

Do you still want to %2?</translation>
    </message>
    <message>
        <source>“%1”被其他程序改过了。你的修改还在编辑器里；保存时会先询问是否覆盖。</source>
        <translation>Another program changed “%1”. Your edits are still in the editor; saving them asks first whether to write over that change.</translation>
    </message>
    <message>
        <source>“%1”已被其他程序删除或改名。你的修改还在编辑器里。</source>
        <translation>Another program removed or renamed “%1”. Your edits are still in the editor.</translation>
    </message>
    <message>
        <source>数据包里已没有“%1”（被删除或改名了），没有保存。你的修改还在编辑器里。</source>
        <translation>The pack no longer holds “%1” (it was removed or renamed); nothing was saved. Your edits are still in the editor.</translation>
    </message>
    <message>
        <source>保存</source>
        <comment>the write, inside a question</comment>
        <translation>save</translation>
    </message>
    <message>
        <source>要打开“%1”现在的内容吗？你修改的文字会复制到剪贴板。</source>
        <translation>Open what “%1” holds now? Your edited text is copied to the clipboard.</translation>
    </message>
    <message>
        <source>解压时会拒绝这个文件名（%1）</source>
        <extracomment>%1 is the reason, in English.</extracomment>
        <translation>Unpacking would refuse this name (%1)</translation>
    </message>
</context>
<context>
    <name>zrkview::ExportFeature</name>
    <message>
        <source>无法导出：%1</source>
        <translation>Cannot export: %1</translation>
    </message>
    <message>
        <source>无法解压：%1</source>
        <translation>Cannot unpack: %1</translation>
    </message>
</context>
<context>
    <name>zrkview::FilterBox</name>
    <message>
        <source>筛选出 %1 个文件</source>
        <translation>%1 files pass the filter</translation>
    </message>
</context>
<context>
    <name>zrkview::FolderView</name>
    <message>
        <source>没有文件夹“%1”</source>
        <translation>There is no folder &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>zrkview::MainWindow</name>
    <message>
        <source>备注数据库 %1 无法使用：%2</source>
        <translation>The notes database %1 cannot be used: %2</translation>
    </message>
    <message>
        <source>
备注不能保存，这个文件没有被改动。</source>
        <translation>
Notes cannot be saved; the file was left as it is.</translation>
    </message>
    <message>
        <source>没有打开的数据包，请先载入Data</source>
        <translation>No pack is open. Please load Data first</translation>
    </message>
    <message>
        <source>数据包是只读的，不能修改：
</source>
        <translation>The pack is read-only and cannot be changed:
</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>补丁</source>
        <translation>&amp;Patch</translation>
    </message>
    <message>
        <source>最近打开</source>
        <translation>&amp;Recent packs</translation>
    </message>
    <message>
        <source>添加文件</source>
        <translation>&amp;Add file</translation>
    </message>
    <message>
        <source>整理数据包</source>
        <translation>&amp;Compact pack</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>选项</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>插件</source>
        <translation>&amp;Plugins</translation>
    </message>
    <message>
        <source>插件一</source>
        <translation>Plugin &amp;1</translation>
    </message>
    <message>
        <source>插件二</source>
        <translation>Plugin &amp;2</translation>
    </message>
    <message>
        <source>插件三</source>
        <translation>Plugin &amp;3</translation>
    </message>
    <message>
        <source>插件四</source>
        <translation>Plugin &amp;4</translation>
    </message>
    <message>
        <source>帮助_教学</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Quillon补丁教学群</source>
        <translation>&amp;Quillon patch tutorial group</translation>
    </message>
    <message>
        <source>作者博客：%1</source>
        <translation>Author&apos;s &amp;blog: %1</translation>
    </message>
    <message>
        <source>关于Vellmar资源查看器</source>
        <translation>&amp;About Vellmar Resource Viewer</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>&amp;Replace</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>E&amp;xport</translation>
    </message>
    <message>
        <source>按原目录导出</source>
        <translation>Export with &amp;folders</translation>
    </message>
    <message>
        <source>导出为PNG</source>
        <translation>Export as &amp;PNG</translation>
    </message>
    <message>
        <source>直接生成补丁</source>
        <translation>&amp;Make patch</translation>
    </message>
    <message>
        <source>复制文件名</source>
        <translation>&amp;Copy name</translation>
    </message>
    <message>
        <source>复制详细信息</source>
        <translation>Cop&amp;y details</translation>
    </message>
    <message>
        <source>添加新文件</source>
        <translation>Add ne&amp;w file</translation>
    </message>
    <message>
        <source>重命名</source>
        <translation>Re&amp;name</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>文件属性</source>
        <translation>File properties</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>备 注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>读 写</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>索 引</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>压缩后</source>
        <translation>Packed</translation>
    </message>
    <message>
        <source>压缩前</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>修 改</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>提 交</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>查找文件</source>
        <translation>Find Next</translation>
    </message>
    <message>
        <source>查找全部</source>
        <translation>Find All</translation>
    </message>
    <message>
        <source>载入Data</source>
        <translation>Load Data</translation>
    </message>
    <message>
        <source>管理Data</source>
        <translation>Manage Data</translation>
    </message>
    <message>
        <source>启动游戏</source>
        <translation>Start Game</translation>
    </message>
    <message>
        <source>全部解压</source>
        <translation>Unpack All</translation>
    </message>
    <message>
        <source>补丁管理</source>
        <translation>Patches</translation>
    </message>
    <message>
        <source>补丁安装</source>
        <translation>Install Patch</translation>
    </message>
    <message>
        <source>配  置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>预览图片</source>
        <translation>Show images</translation>
    </message>
    <message>
        <source>试听音乐</source>
        <translation>Play sounds</translation>
    </message>
    <message>
        <source>替换时生成还原</source>
        <translation>Keep backup</translation>
    </message>
    <message>
        <source>用默认程序打开</source>
        <translation>Open w&amp;ith default program</translation>
    </message>
    <message>
        <source>按文件夹浏览</source>
        <translation>&amp;Browse by folder</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>路径</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>当前文件夹；输入路径后按回车打开</source>
        <translation>The open folder; type a path and press Enter to open it</translation>
    </message>
    <message>
        <source>文件夹内容</source>
        <translation>Folder contents</translation>
    </message>
    <message>
        <source>文本预览</source>
        <translation>Text preview</translation>
    </message>
    <message>
        <source>筛选：名称、* ? 或备注</source>
        <translation>Filter: name, * ?, or remark</translation>
    </message>
    <message>
        <source>筛选</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>查找下一个</source>
        <translation>Find &amp;next</translation>
    </message>
    <message>
        <source>查找上一个</source>
        <translation>Find &amp;previous</translation>
    </message>
    <message>
        <source>重新载入数据包</source>
        <translation>&amp;Load the pack again</translation>
    </message>
    <message>
        <source>编辑备注</source>
        <translation>Edit no&amp;te</translation>
    </message>
    <message>
        <source>文件列表</source>
        <translation>File list</translation>
    </message>
    <message>
        <source>数据包里的全部文件：文件名和备注</source>
        <translation>Every file of the pack: name and note</translation>
    </message>
    <message>
        <source>查找结果</source>
        <translation>Search results</translation>
    </message>
    <message>
        <source>文件名或备注中含有查找文字的文件</source>
        <translation>The files whose name or note holds the search text</translation>
    </message>
    <message>
        <source>图片预览</source>
        <translation>Picture preview</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>要在文件名和备注中查找的文字；Enter 查找全部，F3 查找下一个</source>
        <translation>Text to find in names and notes; Enter finds all, F3 finds the next</translation>
    </message>
    <message>
        <source>查找</source>
        <comment>menu item</comment>
        <translation>&amp;Find</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>&amp;Browse</translation>
    </message>
    <message>
        <source>上一级文件夹</source>
        <translation>&amp;Up one folder</translation>
    </message>
    <message>
        <source>无预览</source>
        <translation>No preview</translation>
    </message>
</context>
<context>
    <name>zrkview::OpenWith</name>
    <message>
        <source>无法打开“%1”：%2</source>
        <extracomment>%1 is the entry&apos;s name, %2 why it cannot be opened.</extracomment>
        <translation>Cannot open &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>“%1”有 %2 字节，数据包存放不下，不能放回。</source>
        <translation>&quot;%1&quot; has %2 bytes, more than the pack can hold; it cannot be put back.</translation>
    </message>
    <message>
        <source>“%1”已在其他程序中保存。
要把它放回数据包吗？</source>
        <translation>&quot;%1&quot; was saved in another program.
Put it back into the pack?</translation>
    </message>
    <message>
        <source>“%1”所在的数据包已经关闭，没有放回。</source>
        <translation>The pack of &quot;%1&quot; has been closed; nothing was put back.</translation>
    </message>
    <message>
        <source>数据包里已没有“%1”，没有放回。</source>
        <translation>The pack no longer holds &quot;%1&quot;; nothing was put back.</translation>
    </message>
    <message>
        <source>没有找到打开“%1”的程序。
文件在：%2
请在系统设置里为这种文件选一个默认程序，或者从上面的位置用别的程序打开它；在那里保存，它同样会被放回数据包。</source>
        <translation>No program was found to open &quot;%1&quot;.
The file is in: %2
Choose a default program for this kind of file in the system settings, or open it from there with another program; saved there, it is put back into the pack all the same.</translation>
    </message>
    <message>
        <source>“%1”在交给其他程序之后被其他程序改过。放回会覆盖那次修改。

仍要放回吗？</source>
        <translation>Another program changed “%1” after it was handed to the other program. Putting it back writes over that change.

Put it back anyway?</translation>
    </message>
</context>
<context>
    <name>zrkview::PackLoader</name>
    <message>
        <source>没有设置安装目录</source>
        <translation>No installation folder is set</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <extracomment>%1 is the pack&apos;s path, %2 why it could not be loaded.</extracomment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>用时 %1 毫秒  共载入 %2 个文件 累死鸟 (～﹃～)~zZ </source>
        <extracomment>%1 is the time in milliseconds, %2 the number of files listed.</extracomment>
        <translation>%1 ms  %2 files loaded. Worn out (-_-)~zZ </translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>现在重新载入 %1 吗？</source>
        <translation>Load %1 again now?</translation>
    </message>
    <message>
        <source>无法打开这个数据包</source>
        <translation>Could not open this pack</translation>
    </message>
    <message>
        <source>数据包已被其他程序修改，已重新载入</source>
        <translation>Another program changed the pack; it was loaded again</translation>
    </message>
</context>
<context>
    <name>zrkview::PackWatch</name>
    <message>
        <source>数据包已被其他程序修改</source>
        <translation>Another program changed the pack</translation>
    </message>
    <message>
        <source>重新载入(&amp;R)</source>
        <translation>&amp;Reload</translation>
    </message>
    <message>
        <source>重新载入已被其他程序修改的数据包</source>
        <translation>Reload the pack that another program changed</translation>
    </message>
</context>
<context>
    <name>zrkview::PatchWindow</name>
    <message>
        <source>更新类型</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>生成</source>
        <translation>Make</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>设置作者信息</source>
        <translation>Set author</translation>
    </message>
    <message>
        <source>新增</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>仅适用于*.sfp格式</source>
        <translation>Only for the *.sfp format</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>暂不支持新格式</source>
        <translation>The new format is not supported yet</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save as</translation>
    </message>
    <message>
        <source>补丁生成失败：内置的补丁密钥无法解开</source>
        <translation>Making the patch failed: the built-in patch key cannot be decoded</translation>
    </message>
    <message>
        <source>补丁生成失败：第 %1 行（%2）不是数据包中的条目</source>
        <translation>Making the patch failed: row %1 (%2) is not an entry of the pack</translation>
    </message>
    <message>
        <source>数据包正在载入，请载入完成后再生成补丁</source>
        <translation>The pack is loading. Please make the patch when loading has finished</translation>
    </message>
    <message>
        <source>没有打开的数据包，请先载入Data</source>
        <translation>No pack is open. Please load Data first</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>补丁生成失败：
%1</source>
        <translation>Making the patch failed:
%1</translation>
    </message>
    <message>
        <source>与旧数据包比较…</source>
        <translation>Compare with an older pack...</translation>
    </message>
    <message>
        <source>数据包正在载入，请载入完成后再比较</source>
        <translation>The pack is loading. Please compare when loading has finished</translation>
    </message>
    <message>
        <source>与旧数据包比较</source>
        <translation>Compare with an older pack</translation>
    </message>
    <message>
        <source>比较失败：
%1</source>
        <translation>Comparing failed:
%1</translation>
    </message>
    <message>
        <source>与旧数据包相比，没有新增或修改的条目</source>
        <translation>Compared with the older pack, no entry was added or changed</translation>
    </message>
    <message>
        <source>与旧数据包相比：新增 %1 个、修改 %2 个条目，已在列表中选中</source>
        <translation>Compared with the older pack: %1 entries added and %2 changed, selected in the list</translation>
    </message>
    <message>
        <source>%1 个条目未能解包，按空文件比较：</source>
        <translation>%1 entries did not unpack and were compared as empty files:</translation>
    </message>
</context>
<context>
    <name>zrkview::RemarkEditor</name>
    <message>
        <source>不能修改备注：%1</source>
        <translation>Notes cannot be changed: %1</translation>
    </message>
    <message>
        <source>备注中有 GBK 编码无法表示的字符，备注没有修改。（%1）</source>
        <translation>The note has characters that GBK cannot hold; the note was not changed. (%1)</translation>
    </message>
    <message>
        <source>备注未能保存到数据库：
%1</source>
        <translation>The note could not be saved to the database:
%1</translation>
    </message>
</context>
<context>
    <name>zrkview::ReshapeFeature</name>
    <message>
        <source>%1：
%2</source>
        <translation>%1:
%2</translation>
    </message>
    <message>
        <source>确定要从数据包中删除“%1”吗？</source>
        <translation>Delete &quot;%1&quot; from the pack?</translation>
    </message>
    <message>
        <source>确定要从数据包中删除选中的 %1 个文件吗？</source>
        <translation>Delete the %1 selected files from the pack?</translation>
    </message>
    <message>
        <source>删除失败，数据包没有改变</source>
        <translation>Deleting failed; the pack is unchanged</translation>
    </message>
    <message>
        <source>没有重命名</source>
        <translation>nothing was renamed</translation>
    </message>
    <message>
        <source>重命名失败，数据包没有改变</source>
        <translation>Renaming failed; the pack is unchanged</translation>
    </message>
    <message>
        <source>文件已重命名，但备注没能随它保存：
%1</source>
        <translation>The file was renamed, but its note could not be saved with it:
%1</translation>
    </message>
    <message>
        <source>正在整理数据包，写出没有空隙的新文件……</source>
        <translation>Compacting the pack: writing a new file without gaps...</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>整理已停止，数据包没有改变。</source>
        <translation>Compacting was stopped; the pack is unchanged.</translation>
    </message>
    <message>
        <source>整理失败，数据包没有改变</source>
        <translation>Compacting failed; the pack is unchanged</translation>
    </message>
    <message>
        <source>文件夹名中有 GBK 编码无法表示的字符，%1。</source>
        <translation>The folder name has characters that GBK cannot encode; %1.</translation>
    </message>
    <message>
        <source>文件夹名不能含有 \ 或 /、控制字符，也不能是 . 或 ..，%1。</source>
        <translation>A folder name cannot hold \ or /, or control characters, and cannot be . or ..; %1.</translation>
    </message>
    <message>
        <source>这里已经有文件夹“%1”（名字不区分字母大小写），%2。</source>
        <translation>There already is a folder &quot;%1&quot; here (names ignore letter case); %2.</translation>
    </message>
    <message>
        <source>改名后“%1”有 %2 字节，数据包里的文件名最多 %3 字节，%4。</source>
        <translation>Renamed, &quot;%1&quot; would have %2 bytes, and names in a pack hold at most %3 bytes; %4.</translation>
    </message>
    <message>
        <source>已重命名文件夹，%1 个文件</source>
        <translation>Folder renamed, %1 files</translation>
    </message>
    <message>
        <source>已删除 %1 个文件，数据包现有 %2 个文件</source>
        <translation>%1 files deleted; the pack now holds %2 files</translation>
    </message>
    <message>
        <source>选中了 %1 个文件，只重命名第一个：
%2

</source>
        <translation>%1 files are selected; only the first is renamed:
%2

</translation>
    </message>
    <message>
        <source>请换一个文件名</source>
        <translation>please choose another name</translation>
    </message>
    <message>
        <source>已重命名为 %1</source>
        <translation>Renamed to %1</translation>
    </message>
    <message>
        <source>无法整理，数据包没有改变</source>
        <translation>Cannot compact; the pack is unchanged</translation>
    </message>
    <message>
        <source>数据包里没有不用的字节可以腾出，没有整理，数据包没有改变。</source>
        <translation>The pack has no unused bytes to free. Nothing was compacted; the pack is unchanged.</translation>
    </message>
    <message>
        <source>整理可以腾出 %1：数据包将从 %2 变为 %3。
整理会写出一个没有空隙的新数据包，放在原来的位置，然后重新载入。
现在整理吗？</source>
        <translation>Compacting can free %1: the pack goes from %2 to %3.
It writes a new pack without gaps in the old one&apos;s place, then loads it again.
Compact now?</translation>
    </message>
    <message>
        <source>整理完成，腾出了 %1。</source>
        <translation>Compacting finished; %1 freed.</translation>
    </message>
    <message>
        <source>确定要从数据包中删除文件夹“%1”吗？
其中的 %2 个文件都会被删除。</source>
        <translation>Delete the folder &quot;%1&quot; from the pack?
All %2 files in it will be deleted.</translation>
    </message>
    <message>
        <source>确定要从数据包中删除选中的 %1 个文件吗？
其中有这些文件夹里的全部文件：
%2</source>
        <translation>Delete the %1 selected files from the pack?
They include every file in these folders:
%2</translation>
    </message>
</context>
<context>
    <name>zrkview::Search</name>
    <message>
        <source>用时 %1 毫秒  查找到 %2 个相关项目 （ˉ﹃ˉ）   如需返回主列表，请清空文本框！</source>
        <extracomment>%1 is the time in milliseconds, %2 the number of hits.</extracomment>
        <translation>%1 ms  %2 matching items found (-_-)   To go back to the main list, clear the search box!</translation>
    </message>
    <message>
        <source>用时 %1 毫秒  o(︶︿︶)o唉 经过我努力的翻阅 还是没找到你想要的东西 ￣へ￣    如需返回主列表，请清空文本框！</source>
        <extracomment>%1 is the time in milliseconds.</extracomment>
        <translation>%1 ms  o(&gt;_&lt;)o Sigh. I searched as hard as I could and still found nothing you want  -_-    To go back to the main list, clear the search box!</translation>
    </message>
</context>
<context>
    <name>zrkview::Selection</name>
    <message>
        <source>%1，%2 字节，%3</source>
        <translation>%1, %2 bytes, %3</translation>
    </message>
    <message>
        <source>十六进制</source>
        <translation>hex</translation>
    </message>
    <message>
        <source>文本</source>
        <translation>text</translation>
    </message>
</context>
<context>
    <name>zrkview::SessionFolder</name>
    <message>
        <source>无法创建临时文件夹 %1</source>
        <translation>Cannot create the temporary folder %1</translation>
    </message>
    <message>
        <source>无法创建临时文件夹 %1：%2</source>
        <translation>Cannot create the temporary folder %1: %2</translation>
    </message>
</context>
<context>
    <name>zrkview::SettingsWindow</name>
    <message>
        <source>配置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>Vellmar的安装目录</source>
        <translation>Vellmar installation folder</translation>
    </message>
    <message>
        <source>导出文件保存目录</source>
        <translation>Folder for exported files</translation>
    </message>
</context>
<context>
    <name>zrkview::ShellFeature</name>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>启动游戏</source>
        <translation>Start Game</translation>
    </message>
    <message>
        <source>没有找到游戏：注册表里没有记录 Vellmar 的安装目录。
请先在 wine 中安装并运行一次游戏，再点“启动游戏”。</source>
        <translation>The game was not found: the registry records no Vellmar installation folder.
Install and run the game once in wine, then click &quot;Start Game&quot; again.</translation>
    </message>
    <message>
        <source>没有找到游戏的启动程序：
%1
请确认游戏完整地安装在注册表记录的目录 %2 里。</source>
        <translation>The game&apos;s launcher was not found:
%1
Check that the game is fully installed in the folder the registry records, %2.</translation>
    </message>
    <message>
        <source>启动游戏需要 wine，但没有找到它。
请先安装 wine，再点“启动游戏”。</source>
        <translation>Starting the game needs wine, which was not found.
Install wine, then click &quot;Start Game&quot; again.</translation>
    </message>
    <message>
        <source>无法启动 %1。
请确认 wine 能够运行这个程序。</source>
        <translation>Cannot start %1.
Check that wine can run this program.</translation>
    </message>
    <message>
        <source>没有找到可以打开网页的浏览器。
请安装一个浏览器，或者在别处打开这个地址：
%1</source>
        <translation>No web browser was found to open the page.
Install a browser, or open this address elsewhere:
%1</translation>
    </message>
</context>
<context>
    <name>zrkview::TextEditorWindow</name>
    <message>
        <source>文件</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>文件内容</source>
        <translation>File content</translation>
    </message>
    <message>
        <source>对“%1”的修改还没有保存，会丢失。
仍要放弃这些修改吗？</source>
        <translation>The changes to &quot;%1&quot; are not saved and will be lost.
Discard them anyway?</translation>
    </message>
    <message>
        <source> [只读]</source>
        <translation> [read-only]</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>&amp;Close</translation>
    </message>
</context>
</TS>
