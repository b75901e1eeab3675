#include "localisation/Kivlocal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Language indexes handed to SetCurrentLanguage; the table test below expects index 2 to have no
// texts, every id there giving "?".
constexpr int English = 0;
constexpr int French = 1;
// Ids inside the table's range that TextOfId answers with "?" in both languages; the range tests
// expect that answer for them or skip them.
const std::set<int> kEmptyIds = {17023, 17043, 17051, 17073};
// The last id of the table.
constexpr int kLastId = 17134;
// U+00A0 as a narrow string literal; expected French texts use it before ':' and '!'.
const std::string kNbsp = "\u00A0";

// Sets the current language for the scope and puts English back.
struct InLanguage {
    explicit InLanguage(int language) { SetCurrentLanguage(language); }
    // Restores English, not whatever language was current before, so a test that starts in another
    // language still ends in English.
    ~InLanguage() { SetCurrentLanguage(English); }
};

// Reads one key in one language and goes back to English before returning, so the cases in a loop
// do not carry their language into the next lookup.
std::string TextIn(int language, const std::string& key)
{
    InLanguage in(language);
    return TextOfKey(key);
}

// The key literals that a source text hands to TextOfKey.
std::vector<std::string> KeysHandedToTextOfKey(const std::string& source)
{
    // \b stops names that end in TextOfKey, such as MyTextOfKey, from matching. Only a string
    // literal as the first argument is captured, with its escapes kept as written, so
    // TextOfKey(variable) yields nothing. The pattern is static, so it is compiled once for the
    // whole tree scan.
    static const std::regex call(R"re(\bTextOfKey\s*\(\s*"((?:[^"\\]|\\.)*)")re");
    std::vector<std::string> keys;
    for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
        keys.push_back((*it)[1]);
    return keys;
}

}  // namespace

// Walks every id from 17000 to kLastId in both languages: a listed empty id must give "?" and any
// other id a real text.
TEST(LocalisationTable, EveryIdHasAnEnglishAndAFrenchTextExceptTheEmptyOnes)
{
    for (int id = 17000; id <= kLastId; ++id) {
        for (int language : {English, French}) {
            InLanguage in(language);
            if (kEmptyIds.count(id))
                EXPECT_EQ(TextOfId(id), "?") << id;
            else
                EXPECT_NE(TextOfId(id), "?") << id << " in language " << language;
        }
    }
    InLanguage in(2);
    EXPECT_EQ(TextOfId(17001), "?") << "there is no third language";
}

TEST(LocalisationTable, TextsAreExactlyTheTablesOnes)
{
    const struct {
        std::string key, english, french;
    } cases[] = {
        {"_browse", "&Browse", "Parco&urir"},
        {"_language", "&Language" + kNbsp + ":", "&Langue" + kNbsp + ":"},
        {"_date", "&Date:", "&Date" + kNbsp + ":"},
        {"_validate_and_edit_next", "&Validate and edit next (Enter)", "&Valider et passer au suivant (Entrée)"},
        {"_live_preview_label", "Preview 1st element:", "Aperçu 1er élément :"},
        {"_folder_does_not_exists", "Folder '%s' does not exist!", "Le dossier '%s' n'existe pas" + kNbsp + "!"},
        {"_file_does_not_exist_must_refresh", "File '%s' does not exist! Press the refresh button and try again.",
         "Le fichier '%s' n'existe pas! Utiliser le bouton 'rafraichir' et reessayer."},
        {"failed_to_write", "Failed to write: ", "Impossible d'enregistrer" + kNbsp + ": "},
        {"_wrote", " wrote.", " enregistré."},
        {"_loading_status", "Loading %d%%...", "Chargement %d%%..."},
        {"_replace_space_with_underscore", "Replace spaces with underscore \"_\"",
         "Remplacer les espaces par des soulignés \"_\""},
        {"_failed_to_start_%s_on_picture_%s",
         "Failed to launch application:\n%s\non picture:\n%s\nCheck external editor setting.",
         "Impossible de démarrer l'application" + kNbsp + ":\n%s\nsur l'image" + kNbsp +
             ":\n%s\nVerifier l'éditeur externe dans les options."},
        {"_long_months", "January;February;March;April;May;June;July;August;September;October;November;December",
         "janvier;février;mars;avril;mai;juin;juillet;août;septembre;octobre;novembre;décembre"},
        {"_short_days", "Sun;Mon;Tue;Wed;Thu;Fri;Sat", "dim;lun;mar;mer;jeu;ven;sam"},
        {"_index_start_at", "%N index starts at:", "Début index %N :"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextIn(English, c.key), c.english) << c.key;
        EXPECT_EQ(TextIn(French, c.key), c.french) << c.key;
    }
}

// A no-break space must appear in exactly the listed (key, language) pairs, and only right before
// ':' or '!'.
TEST(LocalisationTable, NoBreakSpacesStandExactlyWhereTheTableHasThem)
{
    const std::set<std::pair<std::string, int>> withNbsp = {
        {"_language", English}, {"_language", French}, {"_find_jpg_from", French},
        {"_image_description", French}, {"_user_comment", French}, {"_artist", French}, {"_date", French},
        {"_format_description_3", French}, {"_can_not_apply_warn", French}, {"_folder_does_not_exists", French},
        {"_error_reading_exif_from_file", French}, {"failed_to_write", French}, {"_info_suggestions", French},
        {"_image_editor", French}, {"_failed_to_start_%s_on_picture_%s", French},
        {"_make_paypal_donation", French}, {"_undo_done_%d", French}, {"_undo_not_restored", French},
        {"_undo_not_journaled", French}, {"_shift_offset", French}, {"_shift_pair_reference", French},
        {"_shift_pair_second", French}, {"_shift_zone", French}, {"_shift_timeline", French},
        {"_shift_bad_offset", French}, {"_shift_same_camera", French}, {"_shift_done_%s", French},
        {"_shift_given_twice_%s", French}, {"_shift_out_of_range_%s", French},
        {"_shift_name_without_date_%s", French}, {"_proposed_from_%s", French},
    };
    for (int id = 17001; id <= kLastId; ++id) {
        if (kEmptyIds.count(id))
            continue;
        for (int language : {English, French}) {
            InLanguage in(language);
            const std::string text = TextOfId(id);
            std::string key;
            // Maps the id back to a listed key through IdOfKey; pairs of the other language leave
            // key empty, so expected is false for them.
            for (const auto& [k, l] : withNbsp)
                if (l == language && IdOfKey(k) == id)
                    key = k;
            const bool expected = !key.empty();
            std::string withoutNbspBeforePunctuation = std::regex_replace(text, std::regex(kNbsp + "([:!])"), "$1");
            EXPECT_EQ(text.find(kNbsp) != std::string::npos, expected) << id << " in language " << language;
            EXPECT_EQ(withoutNbspBeforePunctuation.find(kNbsp), std::string::npos)
                << id << ": a no-break space elsewhere than before \":\" or \"!\"";
        }
    }
}

TEST(Localisation, TextOfKeyFindsKeysIgnoringCaseAndMarksMissingOnes)
{
    const struct {
        std::string key;
        int language;
        std::string expected;
    } cases[] = {
        {"_date", English, "&Date:"},
        {"_DATE", English, "&Date:"},
        {"_Date_Time_Col", French, "Date Heure"},
        {"_date", French, "&Date" + kNbsp + ":"},
        {"failed_to_write", English, "Failed to write: "},
        {"languages", English, "languages??"},
        {"_dat", English, "_dat??"},
        {"_no_such_key", French, "_no_such_key??"},
        {"", English, "??"},
        {"_crusor_at_begin", English, "Set cursor at the begining"},
        {"_index_start_at", French, "Début index %N :"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextIn(c.language, c.key), c.expected) << c.key << " in language " << c.language;
}

// IdOfText takes keys case-insensitively and gives 0 for anything else. The 12-byte text is
// "Browse", a NUL and "17001" (6 + 1 + 5) and yields 17001, while "Browse" followed by a bare NUL
// yields 0.
TEST(Localisation, IdsOfKeysAndTexts)
{
    const struct {
        std::string text;
        int id;
    } cases[] = {
        {"_browse", 17001},
        {"_date", 17013},
        {"_date_time_col", 17020},
        {"_index_start_at", 17076},
        {"_FAILED_TO_START_%S_ON_PICTURE_%S", 17071},
        {"_no_such_key", 0},
        {"plain text", 0},
        {"lbApplicationTitle", 0},
        {"1", 0},
        {"", 0},
        {std::string("Browse\0" "17001", 12), 17001},
        {std::string("Browse\0", 7), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IdOfText(c.text), c.id) << c.text;
    EXPECT_EQ(IdOfKey("languages"), 0) << "the language list is not found by key";
    EXPECT_EQ(IdOfKey("_date"), 17013);
}

TEST(Localisation, LanguageNamesComeInLanguageOrder)
{
    // Asked while French is current, the names still come with English at index 0 and French at 1,
    // matching the language constants.
    InLanguage in(French);
    EXPECT_EQ(LanguageNames(), (std::vector<std::string>{"English", "Français"}));
}

TEST(Localisation, TranslateTextRemembersItsSourceId)
{
    InLanguage in(French);
    // The hint starts as a key; TranslateText replaces it with the text and stores the key's id in
    // hiddenId.
    std::string hint = "_refresh_file_list_hint";
    int hiddenId = 0;
    ASSERT_TRUE(TranslateText(hint, hiddenId));
    EXPECT_EQ(hint, "Rafraichir la liste des fichiers");
    EXPECT_EQ(hiddenId, 17044);

    // The string now holds French text, not a key, so the second translation can succeed only
    // through the id kept in hiddenId.
    SetCurrentLanguage(English);
    ASSERT_TRUE(TranslateText(hint, hiddenId)) << "the remembered id is used, not the shown text";
    EXPECT_EQ(hint, "Refresh file list");

    // For text that is not a key, the call returns false and leaves both the string and the id as
    // they were.
    std::string plain = "Plain hint";
    int none = 0;
    EXPECT_FALSE(TranslateText(plain, none));
    EXPECT_EQ(plain, "Plain hint");
    EXPECT_EQ(none, 0);
}

TEST(Localisation, TheKeyScannerFindsTheLiteralsHandedToTextOfKey)
{
    // Covers spaces inside the call, a variable argument, a longer name inside a comment, and
    // escaped quotes, which come back with their backslashes.
    const std::string source = R"(
        ShowWarning(TextOfKey("_folder_does_not_exists").c_str(), folder);
        caption = TextOfKey ( "_done" ) + TextOfKey(variable);
        // MyTextOfKey("_not_a_call") is another function
        auto s = TextOfKey("_with \"quote\"");
    )";
    EXPECT_EQ(KeysHandedToTextOfKey(source),
              (std::vector<std::string>{"_folder_does_not_exists", "_done", "_with \\\"quote\\\""}));
}

TEST(Localisation, EveryKeyUsedFromCodeIsInTheTable)
{
    // Source root given by the build; requiring its app directory stops a wrong path from passing
    // with no files scanned.
    const fs::path root = LUMITAG_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root / "app")) << root;
    const std::set<std::string> sourceExtensions = {".cpp", ".h", ".hpp", ".cc"};
    std::vector<std::string> missing;
    std::size_t keysSeen = 0, filesRead = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        // Tests use missing keys on purpose; build trees hold no sources of ours.
        if (it->is_directory() && (name == "tests" || name.rfind("build", 0) == 0 || name[0] == '.')) {
            // disable_recursion_pending keeps the iterator out of this directory's contents;
            // continue alone would still descend into it.
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !sourceExtensions.count(it->path().extension().string()))
            continue;
        ++filesRead;
        std::ifstream in(it->path());
        std::stringstream text;
        text << in.rdbuf();
        // Every literal whose IdOfKey is 0 is recorded with its file, so one run reports all
        // missing keys at once.
        for (const std::string& key : KeysHandedToTextOfKey(text.str())) {
            ++keysSeen;
            if (IdOfKey(key) == 0)
                missing.push_back(it->path().string() + ": " + key);
        }
    }
    EXPECT_TRUE(missing.empty()) << "keys missing from the table:\n" << ::testing::PrintToString(missing);
    // Guards against a scan that reads almost nothing and so passes with no keys checked.
    EXPECT_GT(filesRead, 10u) << "the scan found the project's sources";
    std::cout << "[ INFO     ] " << keysSeen << " key literals in " << filesRead << " files checked\n";
}
