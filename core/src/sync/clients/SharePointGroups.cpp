#include "sync/clients/SharePointGroups.h"

#include "utils/StringUtils.h"

#include <string_view>

namespace Ovelin::SharePointGroups {

namespace {

// The members group word of each language SharePoint offers.
constexpr std::string_view kMembersWords[] = {
    "Members", "أعضاء", "Üzvlər", "guneko kideak", "Članovi lokacije", "Членове на", "Membres de_", "成员",
    "成員", "– članovi", "Členové webu", "Medlemmer af", "عضاء", "- Leden", "liikmed", "- Jäsenet", "- Membre",
    "Mitglieder von", "- Μέλη", "חברי", "tagjai", "Anggota", "Membri di", "メンバー", "구성원", "Ahli",
    "-medlemmer", "Członkowie witryny", "Membros de", "Membros de", "Membri", "— участники", "– členovia",
    "Člani mesta", "Integrantes de la", "Medlemmar på", "สมาชิก", "Üyeleri", "Учасники",
    // Vietnamese, stored decomposed as SharePoint writes it.
    "Tha\xcc\x80nh vi\xc3\xaan",
};

// The owners group words, in the order they are tried: a word that is part of another comes after it.
constexpr std::string_view kOwnersWords[] = {
    "เจ้าของ", "Owners", "所有者", "مالكو", "Sahiblər", "Proprietari", "所有者", "Vlasnici", "guneko jabeak",
    "Собственици", "Propietaris de_", "Vlasnici", "Właściciele witryny", "Vlastníci webu", "-ejere", "Pemilik",
    "صاحبان", "-eiere", "- Eigenaars",
    // Vietnamese, decomposed.
    "Chu\xcc\x89 s\xc6\xa1\xcc\x89 h\xc6\xb0\xcc\x83u",
    "tulajdonosai", "omanikud", "- Omistajat", "Pemilik", "Propriétaires de", "Besitzer von",
    "Κάτοχοι της τοποθεσίας", "בעלי", "Proprietari di", "소유자", "Власники", "Proprietários do",
    "Proprietários de", "— владельцы", "– vlastníci", "Lastniki", "Sahipleri", "Propietarios", "Ägare av",
};

} // namespace

bool isSiteMembersGroupName(const std::string& displayName) {
    if (displayName.empty())
        return false;
    for (std::string_view word : kMembersWords) {
        const std::string text(word);
        if (StringUtils::startsWith(displayName, text, false) || StringUtils::endsWith(displayName, text, false))
            return true;
    }
    return false;
}

bool isSiteMembersGroupOf(const std::string& siteName, const std::string& groupName) {
    for (std::string_view word : kMembersWords) {
        const std::string text(word);
        if (groupName == siteName + " " + text || groupName == text + " " + siteName)
            return true;
    }
    return false;
}

std::string siteNameFromOwnersGroup(const std::string& groupName) {
    for (std::string_view word : kOwnersWords) {
        if (word.size() > groupName.size())
            continue;
        const std::size_t at = groupName.find(word);
        if (at == std::string::npos)
            continue;
        std::string candidate = at == 0 ? groupName.substr(word.size()) : groupName.substr(0, at);
        const char* blanks = " \t\n\r\f\v";
        const std::size_t first = candidate.find_first_not_of(blanks);
        if (first == std::string::npos)
            return groupName;
        candidate = candidate.substr(first, candidate.find_last_not_of(blanks) - first + 1);
        return candidate;
    }
    return groupName;
}

} // namespace Ovelin::SharePointGroups
