// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.UserPrincipal;
import java.util.EnumSet;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * Whether a base directory on Windows is this user's to extract into, in a
 * class of its own that a POSIX JVM never loads. The base and every
 * directory above it belong to a trusted principal and grant the rights
 * over their entries to no one else; principals are compared by SID, as
 * Windows compares them, never by their translated names. The private
 * directory gets an access list for this user alone.
 */
final class WindowsTrust {
    /**
     * Rights that only trusted principals may hold on the base, over its
     * entries or itself. A directory's ADD_FILE and ADD_SUBDIRECTORY are
     * the bits of WRITE_DATA and APPEND_DATA.
     */
    private static final Set<AclEntryPermission> BASE = EnumSet.of(AclEntryPermission.WRITE_DATA,
            AclEntryPermission.APPEND_DATA, AclEntryPermission.DELETE_CHILD, AclEntryPermission.DELETE,
            AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);
    /**
     * The same above the base, which must keep the one entry on the way:
     * deleting or renaming it takes DELETE_CHILD here or DELETE on it
     * (checked there), and WRITE_ACL or WRITE_OWNER give either. Adding an
     * entry replaces none, so anyone may, as C:\ lets every signed-in user.
     */
    private static final Set<AclEntryPermission> ABOVE = EnumSet.of(AclEntryPermission.DELETE_CHILD,
            AclEntryPermission.DELETE, AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);

    private WindowsTrust() {}

    static UserPrincipal user(Path base) throws IOException {
        return base.getFileSystem().getUserPrincipalLookupService()
                .lookupPrincipalByName(System.getProperty("user.name"));
    }

    /**
     * Checks base and every directory above it, and returns whom it
     * trusts; the profile's list is read once, for both. Where a directory
     * reports no access list (FAT), nothing is checked.
     */
    static Set<UserPrincipal> check(Path base, UserPrincipal me) throws IOException {
        Path profile = Path.of(System.getProperty("user.home"));
        AclFileAttributeView profileView = Files.getFileAttributeView(profile, AclFileAttributeView.class);
        List<AclEntry> profileAcl = profileView == null ? List.<AclEntry>of() : profileView.getAcl();
        Set<UserPrincipal> trusted = trustedPrincipals(me, profileAcl, systemOwner());
        for (Path dir = base; dir != null; dir = dir.getParent()) {
            AclFileAttributeView view = Files.getFileAttributeView(dir, AclFileAttributeView.class,
                    LinkOption.NOFOLLOW_LINKS);
            boolean above = !dir.equals(base);
            String unsafe = view == null ? null
                    : untrusted(view.getOwner(), dir.equals(profile) ? profileAcl : view.getAcl(), trusted, above);
            if (unsafe != null) {
                throw new IOException((above ? "the directory " + dir + ", on the way to it: " : "") + unsafe
                        + ", who could then rename or replace this library's directory before it is loaded."
                        + " Use a directory that only you, SYSTEM and Administrators may change, such as your own"
                        + " %TEMP%");
            }
        }
        return trusted;
    }

    /**
     * The owner of the Windows directory, or null where it cannot be read:
     * who may replace the system's own DLLs, which every process loads,
     * TrustedInstaller on a default Windows, which owns C:\ too.
     */
    private static UserPrincipal systemOwner() {
        String root = System.getenv("SystemRoot");
        try {
            AclFileAttributeView view = root == null ? null
                    : Files.getFileAttributeView(Path.of(root), AclFileAttributeView.class);
            return view == null ? null : view.getOwner();
        } catch (IOException | RuntimeException unreadable) {
            return null;
        }
    }

    /**
     * Who is trusted, decided without account names, which Windows
     * translates: this user; every principal that the access list of this
     * user's profile lets rewrite that list or take it over, who can
     * change this user's files already (on a default Windows SYSTEM and
     * the Administrators group); and system, the owner of the Windows
     * directory, where known.
     */
    static Set<UserPrincipal> trustedPrincipals(UserPrincipal me, List<AclEntry> profile, UserPrincipal system) {
        Set<UserPrincipal> trusted = new HashSet<>(Set.of(me));
        if (system != null) {
            trusted.add(system);
        }
        for (AclEntry entry : profile) {
            if (entry.type() == AclEntryType.ALLOW && !entry.flags().contains(AclEntryFlag.INHERIT_ONLY)
                    && (entry.permissions().contains(AclEntryPermission.WRITE_ACL)
                            || entry.permissions().contains(AclEntryPermission.WRITE_OWNER))) {
                trusted.add(entry.principal());
            }
        }
        return trusted;
    }

    /**
     * What lets an untrusted principal change a directory's entries, or
     * null: an owner, who may rewrite the access list, or an entry that
     * grants one of BASE, here or to what is made in it. Above the base,
     * only ABOVE counts, and only where it applies here: what an entry
     * passes on shows in the list of the next directory down, checked
     * itself.
     */
    static String untrusted(UserPrincipal owner, List<AclEntry> acl, Set<UserPrincipal> trusted, boolean above) {
        if (!trusted.contains(owner)) {
            return "it belongs to " + owner.getName();
        }
        for (AclEntry entry : acl) {
            if (entry.type() != AclEntryType.ALLOW || trusted.contains(entry.principal())
                    || above && entry.flags().contains(AclEntryFlag.INHERIT_ONLY)) {
                continue;
            }
            Set<AclEntryPermission> granted = EnumSet.copyOf(above ? ABOVE : BASE);
            granted.retainAll(entry.permissions());
            if (!granted.isEmpty()) {
                return "its access list grants " + entry.principal().getName() + " " + granted;
            }
        }
        return null;
    }

    /** Gives dir an access list of its own, for this user; what the OS adds must be trusted. */
    static void makePrivate(Path dir, UserPrincipal me, Set<UserPrincipal> trusted) throws IOException {
        AclFileAttributeView view = Files.getFileAttributeView(dir, AclFileAttributeView.class,
                LinkOption.NOFOLLOW_LINKS);
        if (view != null) {
            view.setAcl(List.of(AclEntry.newBuilder().setType(AclEntryType.ALLOW).setPrincipal(me)
                    .setPermissions(EnumSet.allOf(AclEntryPermission.class))
                    .setFlags(AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT).build()));
            String leaks = untrusted(me, view.getAcl(), trusted, false);
            if (leaks != null) {
                throw new IOException(dir + " could not be made private: " + leaks);
            }
        }
    }
}
