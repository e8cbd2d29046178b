# `make package`: a Debian package of the installed tree, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallybox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Tallybox developers <tallybox@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "looks into a POP3 mailbox without downloading the mail")
# Lines short enough for a terminal: dpkg shows them as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tallybox logs in to a POP3 mailbox and lists every message with its size,"
  "sender, recipient, subject and an attachment mark read from the headers,"
  "previews a message and deletes the chosen messages on the server."
  "The interface is in Italian.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/tallybox/tallybox")
# The libraries the program links are computed by dpkg-shlibdeps; Qt's
# platform plugins are loaded at run time, so no link names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libsecret is loaded by the keyring library at run time, so no link names it either.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libsecret-1-0")
# Qt's own Italian texts for the standard buttons ("Sì", "Annulla").
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
