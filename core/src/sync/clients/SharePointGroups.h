#pragma once

#include <string>

namespace Ovelin::SharePointGroups {

// SharePoint names a site's default groups by joining the site's name with a word in the site's
// language ("Finance Members", "Mitglieder von Finance"); Graph names such a group only by that
// display name. Every comparison is byte for byte.

// Whether the name begins or ends with the members word of any language.
bool isSiteMembersGroupName(const std::string& displayName);
// Whether the group is the members group of that site: site, blank, word or word, blank, site.
bool isSiteMembersGroupOf(const std::string& siteName, const std::string& groupName);
// The site name inside an owners group name; the name itself when no owners word is in it.
std::string siteNameFromOwnersGroup(const std::string& groupName);

} // namespace Ovelin::SharePointGroups
