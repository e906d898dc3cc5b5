/*
 * Keeps one cache key per identity in the Windows credential vault, creating it on first use. An
 * existing entry is decoded and returned; a new random key is written before it is returned, so a
 * caller never gets a fresh key that the vault did not accept.
 */
#include "reactions/windows_vault_key_store.h"

#include "reactions/secure_random.h"

#include <stdexcept>
#include <string>

#include <windows.h>

#include <wincred.h>

namespace lintor {

namespace {

// Part of the lookup name: changing it makes stored keys unfindable, and new ones are created.
const QString SERVICE = QStringLiteral("KezuPet.meme-cache.v1");

} // namespace

QByteArray WindowsVaultKeyStore::load_or_create(const QString &, const QString &identity) {
    const QString account = sha256_hex(identity.toUtf8());
    // The vault keys generic credentials by target name alone, so the account joins the service.
    std::wstring target = (SERVICE + QChar(':') + account).toStdWString();
    std::wstring user = account.toStdWString();

    PCREDENTIALW stored = nullptr;
    if (CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &stored)) {
        const QByteArray text(reinterpret_cast<const char *>(stored->CredentialBlob),
                              qsizetype(stored->CredentialBlobSize));
        // The blob belongs to this allocation, so the text is copied out first.
        CredFree(stored);
        // Without the abort option Qt skips invalid characters and would return a different key.
        auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw std::runtime_error("Stored cache key is not Base64");
        return decoded.decoded;
    }
    // Only a missing entry may lead to creation; after other errors a write could replace an
    // existing key.
    if (GetLastError() != ERROR_NOT_FOUND)
        throw std::runtime_error("Credential vault refused the cache key");

    const QByteArray key = secure_random_bytes(32);
    QByteArray secret = key.toBase64();
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = DWORD(secret.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(secret.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0))
        throw std::runtime_error("Credential vault refused the cache key");
    return key;
}

} // namespace lintor
