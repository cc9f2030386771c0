/*
 * Builds the core's texts for the user, mostly in Chinese: titled messages for load, save, folder
 * and recording results, the text telling why a script line did not play (Chinese or English),
 * script name checks and status texts. English reasons from below are turned into Chinese by
 * reasonText, which tries numbered regex patterns and then a table of whole texts and prefixes.
 * The other texts are filled in from patterns by format, which replaces numbered markers.
 */
#include "Messages.h"

#include <cstdio>
#include <regex>

#include "GbkCodec.h"
#include "Keystrokes.h"
#include "LineAction.h"

namespace dolvane::messages {

namespace fs = std::filesystem;

namespace {

// Digits and the minus sign are ASCII, so widening each char gives the same text: -42 becomes -42
// in UTF-16.
std::u16string number(long long n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// Replaces %1, %2, ... in `pattern` by `args`, in order.
std::u16string format(std::u16string_view pattern, std::initializer_list<std::u16string> args) {
    // Scans the pattern once; a marker is % followed by one digit 1 to 9, so at most nine
    // arguments can be placed, and %10 reads as %1 followed by a 0.
    std::u16string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' &&
            pattern[i + 1] <= u'9') {
            const std::size_t n = pattern[i + 1] - u'1';
            // A marker with no argument of its number, such as %3 when two are given, is copied as
            // it stands.
            if (n < args.size()) {
                out += *(args.begin() + n);
                // Skips the digit; the inserted text is not scanned again, so a % inside an
                // argument never counts as a marker.
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace

std::u16string pathText(const fs::path& path) {
    // make_preferred works on a copy and turns separators into the system's own, backslashes on
    // Windows, so paths in messages read as the system writes them.
    return fs::path(path).make_preferred().u16string();
}

// Turns an English reason into Chinese: the numbered patterns first, then the fixed table by whole
// text or by prefix, and otherwise the reason itself decoded from UTF-8.
std::u16string reasonText(const std::string& reason) {
    struct Known {
        const char* english;  // the whole reason, or its beginning when it ends in a blank
        const char16_t* chinese;
    };
    static const Known kKnown[] = {
        {"No such file or directory", u"文件或文件夹不存在"},
        {"Permission denied", u"没有权限"},
        {"Operation not permitted", u"不允许的操作"},
        {"Is a directory", u"这是一个文件夹"},
        {"Not a directory", u"路径中有一项不是文件夹"},
        {"No space left on device", u"磁盘空间不足"},
        {"Read-only file system", u"文件系统只读"},
        {"File name too long", u"文件名太长"},
        {"Disk quota exceeded", u"超出磁盘配额"},
        {"Input/output error", u"输入输出错误"},
        {"Too many open files", u"打开的文件太多"},
        {"File exists", u"文件已存在"},
        {"cannot open the file for appending", u"无法打开文件以追加内容"},
        {"cannot open the file", u"无法打开文件"},
        {"cannot read the file", u"无法读取文件"},
        {"cannot create the file", u"无法创建文件"},
        {"cannot write the file", u"无法写入文件"},
        {"more than 32767 lines; the first 32767 were loaded",
         u"超过 32767 行，只读入了前 32767 行"},
        {"a recording is being saved", u"正在保存录制的脚本"},
        {"no desktop input source is available", u"没有可用的桌面输入来源"},
        {"the desktop's input cannot be captured", u"无法捕获桌面输入"},
        {"the X server has no RECORD extension", u"X 服务器没有 RECORD 扩展"},
        {"cannot open the X display: DISPLAY is not set", u"无法打开 X 显示：没有设置 DISPLAY"},
        {"cannot open the X display ", u"无法打开 X 显示 "},
        {"cannot create a RECORD context on ", u"无法在此显示上创建 RECORD 上下文："},
        {"cannot enable the RECORD context on ", u"无法在此显示上启用 RECORD 上下文："},
        {"lost the X display ", u"与 X 显示的连接断开："},
        {"')' without a matching '('", u"“)”前面没有对应的“(”"},
        {"'(' is not closed", u"“(”没有闭合"},
        {"'{' is not closed", u"“{”没有闭合"},
        {"a modifier (+ ^ %) with no key after it", u"修饰键（+ ^ %）后面没有按键"},
        {"a blank inside braces must be followed by a repeat count",
         u"花括号里的空格后面必须是重复次数"},
    };
    // Reasons that carry numbers.
    struct Pattern {
        const char* english;
        const char16_t* chinese;
    };
    static const Pattern kPatterns[] = {
        {R"(larger than (\d+) bytes \((\d+) MB\), the most a script file may hold)",
         u"大于 %1 字节（%2 MB），脚本文件最多只能这么大"},
        {R"(line (\d+) is longer than (\d+) bytes, the most a line may hold)",
         u"第 %1 行长于 %2 字节，一行最多只能这么长"},
        {R"(more than (\d+) lines, the most a script file may hold)",
         u"多于 %1 行，脚本文件最多只能有这么多行"},
        {R"(not a regular file but (.+))", u"不是普通文件（%1）"},
        // What breaks the syntax of a key text.
        {R"(unknown key name (.+))", u"未知的按键名 %1"},
        {R"(repeat count too large \(at most (\d+)\))", u"重复次数太大：最多 %1"},
        {R"(groups nested more than (\d+) deep)", u"括号嵌套超过 %1 层"},
    };
    // std::regex matches by recursing once per character: a reason of a megabyte would overflow
    // the stack. Reasons with numbers are short; a long one is shown as it is.
    constexpr std::size_t kLongestPatternReason = 1024;
    for (const Pattern& pattern : kPatterns) {
        // The check sits inside the loop, so a long reason leaves before the first pattern and
        // goes straight to the table.
        if (reason.size() > kLongestPatternReason) {
            break;
        }
        std::smatch match;
        // regex_match must cover the whole reason, and each pattern is compiled anew on each try;
        // the first pattern that fits returns.
        if (std::regex_match(reason, match, std::regex(pattern.english))) {
            std::u16string out = pattern.chinese;
            for (std::size_t i = 1; i < match.size(); ++i) {
                const std::u16string marker = u"%" + number(static_cast<long long>(i));
                // Only the first occurrence of each marker is replaced; a group whose marker the
                // Chinese lacks is dropped.
                const std::size_t at = out.find(marker);
                if (at != std::u16string::npos) {
                    // Captured text is UTF-8 and is decoded, so a key or file name outside ASCII
                    // stays whole.
                    out.replace(at, marker.size(), fromUtf8(match[i].str()));
                }
            }
            return out;
        }
    }
    for (const Known& known : kKnown) {
        const std::string english = known.english;
        // The exact comparison is made for every entry, whether or not its English ends in a
        // blank.
        if (reason == english) {
            return known.chinese;
        }
        // Only entries ending in a blank are prefixes; rfind at 0 tests that the reason starts
        // with them, and the rest of the reason, such as a display name, follows the Chinese
        // unchanged.
        if (english.back() == ' ' && reason.rfind(english, 0) == 0) {
            return known.chinese + fromUtf8(reason.substr(english.size()));
        }
    }
    // A reason that no pattern or entry knows is shown in its own words.
    return fromUtf8(reason);
}

Message unreadableScript(const fs::path& file, const std::string& reason) {
    return {format(u"无法读取脚本文件 %1：%2", {pathText(file), reasonText(reason)}),
            std::u16string(kErrorTitle)};
}

Message scriptFolderGone(const fs::path& folder) {
    return {format(u"脚本文件夹 %1 已不存在，运行脚本已停止。", {pathText(folder)}),
            std::u16string(kErrorTitle)};
}

Message utf8Script(const fs::path& file) {
    return {format(u"脚本文件 %1 没有 BOM，但其内容是 UTF-8 编码的脚本，已按 UTF-8 读入。",
                   {pathText(file)}),
            std::u16string(kNoticeTitle)};
}

// A good load is reported only when the file was taken as UTF-8 for lack of a BOM; a failure
// always yields the error message with its reason.
std::optional<Message> loadReport(const LoadResult& result, const fs::path& file) {
    if (result.ok()) {
        if (result.unmarkedUtf8) {
            return utf8Script(file);
        }
        return std::nullopt;
    }
    return unreadableScript(file, result.reason);
}

std::optional<Message> folderListingReport(const FolderResult& result, const fs::path& folder) {
    if (result.ok) {
        return std::nullopt;
    }
    return Message{
        format(u"无法列出脚本文件夹 %1：%2", {pathText(folder), reasonText(result.reason)}),
        std::u16string(kErrorTitle)};
}

// Loaded breaks out to return none unless the UTF-8 notice applies; every other status returns its
// message, the file ones naming the file inside the folder.
std::optional<Message> refreshReport(const RefreshResult& result, const fs::path& folder) {
    switch (result.status) {
        case RefreshResult::Status::Loaded:
            if (result.unmarkedUtf8) {
                return utf8Script(folder / fs::path(result.fileName));
            }
            break;
        case RefreshResult::Status::Empty:
            return Message{std::u16string(kNoScriptWarning), std::u16string(kWarningTitle)};
        case RefreshResult::Status::FolderError:
            // Goes through the listing report with a failed result, so both paths word a folder
            // error alike.
            return folderListingReport(FolderResult{false, result.reason}, folder);
        case RefreshResult::Status::FileError:
            return unreadableScript(folder / fs::path(result.fileName), result.reason);
    }
    return std::nullopt;
}

std::optional<Message> unmappableReport(std::size_t count) {
    if (count == 0) {
        return std::nullopt;
    }
    // Zero unmappable characters give no notice; otherwise the count is told, e.g. 3 characters
    // written as question marks.
    return Message{format(u"有 %1 个字符无法用 GBK 编码保存，已写成“?”。",
                          {number(static_cast<long long>(count))}),
                   std::u16string(kNoticeTitle)};
}

std::optional<Message> saveReport(const SaveResult& result, const fs::path& file, bool strict) {
    // A failed save is told only when strict; without strict the caller hears nothing, while a
    // good save always gets the success message.
    if (!result.ok) {
        if (!strict) {
            return std::nullopt;
        }
        return Message{
            format(u"无法保存脚本文件 %1：%2", {pathText(file), reasonText(result.reason)}),
            std::u16string(kErrorTitle)};
    }
    return Message{u"保存成功", u"O(∩_∩)O哈哈~"};
}

Message recordingNotStarted(const std::string& reason, Language language) {
    // The English form keeps the reason word for word; only the Chinese one goes through
    // reasonText.
    if (language == Language::English) {
        return {u"cannot record: " + fromUtf8(reason), std::u16string(kErrorTitle)};
    }
    return {u"无法开始录制：" + reasonText(reason), std::u16string(kErrorTitle)};
}

Message pictureNotSaved(const fs::path& file, const std::string& reason) {
    return {format(u"无法保存图片 %1：%2", {pathText(file), reasonText(reason)}),
            std::u16string(kErrorTitle)};
}

Message recordingNotSaved(const fs::path& file, const std::string& reason) {
    return {format(u"无法保存录制的脚本 %1：%2", {pathText(file), reasonText(reason)}),
            std::u16string(kErrorTitle)};
}

std::optional<Message> unsavedRecordings(const std::vector<fs::path>& files) {
    if (files.empty()) {
        return std::nullopt;
    }
    std::u16string names;
    for (const fs::path& file : files) {
        // Each file starts a new line after the lead sentence, in the order given, with the
        // system's separators.
        names += u"\n" + pathText(file);
    }
    return Message{
        u"以下录制没有保存过，仍在脚本文件夹中，可以播放它们，或把它们加入到脚本中：" + names,
        std::u16string(kNoticeTitle)};
}

std::u16string lineWhere(const std::u16string& fileName, int index, Language language) {
    // index counts from zero: index 2 in "a.jb" gives "a.jb:3" in English and "a.jb 第 3 行" in
    // Chinese; an empty name is dropped only in Chinese.
    const std::u16string line = number(index + 1);
    if (language == Language::English) {
        return fileName + u":" + line;
    }
    return fileName.empty() ? format(u"第 %1 行", {line})
                            : format(u"%1 第 %2 行", {fileName, line});
}

namespace english {

std::string quoted(std::u16string_view text) {
    std::string out = "\"";
    // Escapes the UTF-8 bytes: newline, tab, quote and backslash get a backslash, every other
    // byte, multibyte ones included, passes as it is, so a"b becomes "a\"b" inside the outer
    // quotes.
    for (char c : toUtf8(text)) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string waitTarget(const ScreenWait& wait) {
    if (wait.target == ScreenWait::Target::Colour) {
        return "colour " + colourText(wait.colour) + " at (" + std::to_string(wait.point.x) + ", " +
               std::to_string(wait.point.y) + ")";
    }
    return "picture " + english::quoted(wait.picture);
}

std::string seconds(std::int64_t ms) {
    char text[32];
    // %g keeps at most six significant digits and drops trailing zeros: 1500 ms gives 1.5, 2000
    // gives 2, 1234567 gives 1234.57.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(ms) / 1000);
    return text;
}

namespace {

std::string rectText(const Rect& rect) {
    // Joins x, y, width and height with hyphens, e.g. 10-20-300-40, the same form as the Chinese
    // area text.
    return std::to_string(rect.x) + "-" + std::to_string(rect.y) + "-" +
           std::to_string(rect.width) + "-" + std::to_string(rect.height);
}

}  // namespace

std::string unshowable(const ScreenWait& wait, Unshowable why, const Rect& screen,
                       std::int32_t pictureWidth, std::int32_t pictureHeight) {
    const std::string onScreen =
        "the screen (" + std::to_string(screen.width) + "x" + std::to_string(screen.height) + ")";
    // PointOffScreen and No take the general wording after the switch; AreaOffScreen needs
    // wait.area to be set, and PictureTooLarge names the area only when there is one.
    switch (why) {
        case Unshowable::PointOffScreen:
        case Unshowable::No:
            break;
        case Unshowable::AreaOffScreen:
            return "the area " + rectText(*wait.area) + " of the " + waitTarget(wait) +
                   " is not on " + onScreen;
        case Unshowable::PictureTooLarge:
            return "the " + waitTarget(wait) + " (" + std::to_string(pictureWidth) + "x" +
                   std::to_string(pictureHeight) + ") is larger than " +
                   (wait.area ? "the part of its area " + rectText(*wait.area) + " on " : "") +
                   onScreen;
    }
    return "the " + waitTarget(wait) + " is not on " + onScreen;
}

}  // namespace english

namespace {

// Like every text lineProblem returns, these begin with a full-width colon so that they can follow
// the place of the line.
std::u16string tooManyKeystrokes(std::size_t limit) {
    return format(u"：按键超过 %1 次，未输入", {number(static_cast<long long>(limit))});
}

std::u16string tooManyNotches(std::int32_t limit) {
    return format(u"：滚轮超过 %1 格，未滚动", {number(limit)});
}

std::u16string badKeystrokes(const std::string& reason, std::size_t position) {
    // position counts from zero and is shown from one, so the first character reads as 1.
    return format(u"：按键写法有误（%1，第 %2 个字符），未输入",
                  {reasonText(reason), number(static_cast<long long>(position + 1))});
}

std::u16string notOnScreen(const ScreenWait& wait) {
    const std::u16string what =
        wait.target == ScreenWait::Target::Colour
            ? format(u"颜色 %1（%2, %3）", {fromUtf8(colourText(wait.colour)), number(wait.point.x),
                                            number(wait.point.y)})
            : format(u"图片 %1", {wait.picture});
    // Seconds are written with up to three decimals and no trailing zeros: 1500 ms gives 1.5, 2050
    // gives 2.05, 3000 gives 3; a wait without a limit shows 0.
    const long long ms = wait.limitMs.value_or(0);
    std::u16string seconds = number(ms / 1000);
    if (ms % 1000 != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, "%03lld", ms % 1000);
        std::string digits = fraction;
        while (!digits.empty() && digits.back() == '0') {
            digits.pop_back();
        }
        seconds += u"." + fromUtf8(digits);
    }
    // With gone set the wait is for the target to leave, so the wording says it was still there
    // after the time.
    return format(wait.gone ? u"：%1 %2 秒后仍在" : u"：%1 %2 秒内未出现", {what, seconds});
}

std::u16string unshowableChinese(const ScreenWait& wait, Unshowable why, const Rect& screen,
                                 std::int32_t pictureWidth, std::int32_t pictureHeight) {
    const std::u16string onScreen =
        format(u"屏幕（%1x%2）", {number(screen.width), number(screen.height)});
    // A colour wait gets one wording whatever `why` says; only pictures tell an area off the
    // screen from a picture larger than what it is looked for in.
    if (wait.target == ScreenWait::Target::Colour) {
        return format(u"：颜色 %1（%2, %3）不在%4上，永远不会出现",
                      {fromUtf8(colourText(wait.colour)), number(wait.point.x),
                       number(wait.point.y), onScreen});
    }
    const std::u16string area =
        wait.area ? format(u"%1-%2-%3-%4", {number(wait.area->x), number(wait.area->y),
                                            number(wait.area->width), number(wait.area->height)})
                  : u"";
    if (why == Unshowable::AreaOffScreen) {
        return format(u"：图片 %1 的区域 %2 不在%3上，永远不会出现",
                      {wait.picture, area, onScreen});
    }
    // With no area the second pattern leaves out %4, so the empty area text is never shown.
    return format(wait.area ? u"：图片 %1（%2x%3）比区域 %4 在%5上的部分还大，永远不会出现"
                            : u"：图片 %1（%2x%3）比%5还大，永远不会出现",
                  {wait.picture, number(pictureWidth), number(pictureHeight), area, onScreen});
}

// Why a picture cannot be read, as the picture readers of every system say it, in Chinese
// throughout: a reason of the system's that no table knows gets a text of its own rather than
// English words in a Chinese message.
std::u16string pictureReason(const std::string& reason) {
    struct Known {
        const char* english;  // the reason, or its beginning
        const char16_t* chinese;
    };
    static const Known kKnown[] = {
        {"no such file", u"文件不存在"},
        {"not a file", u"不是文件"},
        {"not a regular file but ", u"不是普通文件"},
        {"not a PNG picture", u"不是图片，或图片格式无法识别（只读 PNG）"},
        {"a picture of ", u"图片为空或太大（每边最多 16384 像素）"},
    };
    // Entries are tested as prefixes, so a reason with details after it, such as "a picture of "
    // and its size, still matches.
    for (const Known& known : kKnown) {
        if (reason.rfind(known.english, 0) == 0) {
            return known.chinese;
        }
    }
    const std::u16string chinese = reasonText(reason);
    // reasonText gives back the reason itself, decoded, when it has no translation; that equality
    // marks an untranslated reason, which gets the generic text instead.
    return chinese == fromUtf8(reason) ? u"其他读取错误" : chinese;
}

std::u16string noPicture(const std::u16string& picture, const std::string& reason) {
    return format(u"：无法读取图片 %1（%2）", {picture, pictureReason(reason)});
}
}  // namespace

// Chinese cases return at once with their own texts; English ones build UTF-8 text and add ": "
// once at the end, so either form can follow the place of the line.
std::u16string lineProblem(const ScriptPlayer::LineProblem& problem, Language language) {
    using Kind = ScriptPlayer::LineProblem::Kind;
    const bool chinese = language == Language::Chinese;
    // The English texts are made in UTF-8, as the command line prints them.
    std::string text;
    switch (problem.kind) {
        case Kind::BadKeystrokes:
            if (chinese) {
                return badKeystrokes(problem.reason, problem.position);
            }
            // English shows the reason as given and the character counted from one.
            text = "the key text is not valid: " + problem.reason + " (at character " +
                   std::to_string(problem.position + 1) + "); not typed";
            break;
        case Kind::TooManyKeystrokes:
            if (chinese) {
                return tooManyKeystrokes(kMaxKeystrokes);
            }
            text = "the key text expands to more than " + std::to_string(kMaxKeystrokes) +
                   " keystrokes; not typed";
            break;
        case Kind::NotOnScreen:
            if (chinese) {
                return notOnScreen(*problem.wait);
            }
            // NotOnScreen, NoPicture, NoScreen and Unshowable read problem.wait, so problems of
            // those kinds must carry a wait.
            text = "the " + english::waitTarget(*problem.wait) +
                   (problem.wait->gone ? " was still shown after " : " was not shown within ") +
                   english::seconds(problem.wait->limitMs.value_or(0)) +
                   " s; the play stopped here";
            break;
        case Kind::NoPicture:
            if (chinese) {
                return noPicture(problem.wait->picture, problem.reason);
            }
            text = "cannot read the picture " + english::quoted(problem.wait->picture) + ": " +
                   problem.reason + "; the play stopped here";
            break;
        case Kind::NoScreen:
            if (chinese) {
                return u"：无法读取屏幕，未等待";
            }
            text = "cannot read the screen; the " + english::waitTarget(*problem.wait) +
                   " was not waited for";
            break;
        case Kind::TooManyNotches:
            if (chinese) {
                return tooManyNotches(kMaxWheelNotches);
            }
            text = "the wheel line turns more than " + std::to_string(kMaxWheelNotches) +
                   " notches; not turned";
            break;
        case Kind::Unshowable:
            if (chinese) {
                return unshowableChinese(*problem.wait, problem.why, problem.screen,
                                         problem.pictureWidth, problem.pictureHeight);
            }
            text = english::unshowable(*problem.wait, problem.why, problem.screen,
                                       problem.pictureWidth, problem.pictureHeight) +
                   ": it can never be shown; the play stopped here";
            break;
        case Kind::KeysNotTyped:
            if (chinese) {
                return u"：部分按键未能输入";
            }
            text = "some of the keys could not be typed";
            break;
        case Kind::NoWindow: {
            // A missing window record gives an empty title and 0 seconds.
            const std::u16string title = problem.window ? problem.window->title : u"";
            const long long ms = problem.window ? problem.window->limitMs : 0;
            if (chinese) {
                // An empty reason means the time ran out looking for the title; any reason means
                // this desktop cannot find windows by title, and the Chinese text then leaves the
                // reason out.
                return problem.reason.empty()
                           ? format(u"：%1 秒内未找到标题含“%2”的窗口",
                                    {fromUtf8(english::seconds(ms)), title})
                           : format(u"：无法跟随窗口“%1”，此桌面不能按标题查找窗口", {title});
            }
            text = problem.reason.empty() ? "no window whose title contains " +
                                                english::quoted(title) + " was shown within " +
                                                english::seconds(ms) + " s; the play stopped here"
                                          : "cannot follow the window " + english::quoted(title) +
                                                ": " + problem.reason + "; the play stopped here";
            break;
        }
    }
    return u": " + fromUtf8(text);
}

std::optional<std::u16string> badScriptName(std::u16string_view name) {
    // Checks run in order and the first failure is returned: empty, forbidden or control
    // characters, trailing dot or blank, device name, then length; none means the name can be
    // used.
    if (name.empty()) {
        return u"请输入文件名。";
    }
    for (const char16_t c : name) {
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) {
            return format(u"文件名“%1”不能用：文件名里不能有 \\ / : * ? \" < > | 和控制字符。",
                          {std::u16string(name)});
        }
    }
    // Windows drops them from the end of a name, which would save under another name there.
    if (name.back() == u'.' || name.back() == u' ') {
        return format(u"文件名“%1”不能用：文件名不能以点或空格结尾。", {std::u16string(name)});
    }
    // What Windows keeps for its devices, whatever follows the dot.
    std::u16string stem(name.substr(0, name.find(u'.')));
    for (char16_t& c : stem) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    static const std::u16string_view kDevices[] = {
        u"CON",  u"PRN",  u"AUX",  u"NUL",  u"COM1", u"COM2", u"COM3", u"COM4",
        u"COM5", u"COM6", u"COM7", u"COM8", u"COM9", u"LPT1", u"LPT2", u"LPT3",
        u"LPT4", u"LPT5", u"LPT6", u"LPT7", u"LPT8", u"LPT9"};
    for (const std::u16string_view device : kDevices) {
        if (stem == device) {
            return format(u"文件名“%1”不能用：%2 是 Windows 保留给设备的名字。",
                          {std::u16string(name), std::u16string(device)});
        }
    }
    // Room for the folder before it on every system.
    constexpr std::size_t kMaxNameChars = 200;
    // The limit counts UTF-16 units, so a character outside the Basic Multilingual Plane counts as
    // two.
    if (name.size() > kMaxNameChars) {
        return format(u"文件名太长：最多 %1 个字符。", {number(kMaxNameChars)});
    }
    return std::nullopt;
}

std::u16string overwriteScriptQuestion(std::u16string_view name) {
    return format(u"脚本文件夹中已有“%1”。要用编辑器的内容覆盖它吗？原有的内容会丢失。",
                  {std::u16string(name)});
}

std::u16string pickCountdownText(int seconds) {
    return format(u"取点：%1 秒后读取光标位置", {number(seconds)});
}

Message playStopped(std::u16string_view where) {
    return {format(u"运行已停止：%1", {std::u16string(where)}), std::u16string(kWarningTitle)};
}

Message linesNotPlayed(std::size_t count, std::u16string_view first) {
    const std::u16string lines = number(static_cast<long long>(count));
    const std::u16string where(first);
    // A single line gets its own wording; any other count, zero included, uses the plural form
    // with the first line's place.
    return {count == 1 ? format(u"有 1 行未能运行：%1", {where})
                       : format(u"有 %1 行未能运行。第一行：%2", {lines, where}),
            std::u16string(kWarningTitle)};
}

std::u16string runningText(int round, int times) {
    // times 1 shows no round, 0 repeats until stopped and shows the round alone, any other shows
    // round/times, e.g. 2/5.
    if (times == 1) {
        return u"正在运行 — Esc 停止";
    }
    return times == 0 ? format(u"正在运行 第 %1 遍 — Esc 停止", {number(round)})
                      : format(u"正在运行 第 %1/%2 遍 — Esc 停止", {number(round), number(times)});
}

std::u16string roundTitle(std::u16string_view title, int round, int times) {
    const std::u16string base(title);
    // Unlike runningText, a single play still shows 1/1.
    return times == 0 ? format(u"%1 - 第 %2 遍 (直到停止)", {base, number(round)})
                      : format(u"%1 - 第 %2/%3 遍", {base, number(round), number(times)});
}

}  // namespace dolvane::messages
