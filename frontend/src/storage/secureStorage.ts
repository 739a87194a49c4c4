// Values the page keeps in browser storage, sealed with the back-end's data key: the stored text is
// the base64 of "CXE1" + a 12-byte nonce + the AES-256-GCM ciphertext with its 16-byte tag, the same
// blob the back-end writes. Without a key, or when sealing fails, the plain text is stored.

const MAGIC = [0x43, 0x58, 0x45, 0x31]; // "CXE1"
const NONCE_SIZE = 12;
const KEY_UNAVAILABLE = "carvix secure-storage: keychain data key unavailable; falling back to plaintext storage";
const ENCRYPT_FAILED = "carvix secure-storage: encrypt failed, storing plaintext";

export function base64ToBytes(text: string): Uint8Array | null {
  try {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

// Imports the base64 data key; null unless it decodes to exactly 32 bytes.
export async function importDataKey(base64: string): Promise<CryptoKey | null> {
  const raw = base64ToBytes(base64);
  if (!raw || raw.length !== 32) return null;
  return crypto.subtle.importKey("raw", raw as BufferSource, { name: "AES-GCM" }, false, ["encrypt", "decrypt"]);
}

export async function sealText(key: CryptoKey, text: string): Promise<string> {
  const nonce = crypto.getRandomValues(new Uint8Array(NONCE_SIZE));
  const plain = new TextEncoder().encode(text);
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: "AES-GCM", iv: nonce }, key, plain));
  const blob = new Uint8Array(MAGIC.length + NONCE_SIZE + sealed.length);
  blob.set(MAGIC, 0);
  blob.set(nonce, MAGIC.length);
  blob.set(sealed, MAGIC.length + NONCE_SIZE);
  return bytesToBase64(blob);
}

// Reads a stored value: plain JSON and anything that is not a blob under this key come back as
// stored; a blob is decrypted to its text.
export async function openText(key: CryptoKey | null, stored: string): Promise<string> {
  if (stored === "" || stored[0] === "{" || stored[0] === "[" || stored[0] === '"') return stored;
  const blob = base64ToBytes(stored);
  if (!blob || blob.length < MAGIC.length || MAGIC.some((b, i) => blob[i] !== b) || !key) return stored;
  try {
    const nonce = blob.subarray(MAGIC.length, MAGIC.length + NONCE_SIZE);
    const plain = await crypto.subtle.decrypt(
      { name: "AES-GCM", iv: nonce },
      key,
      blob.subarray(MAGIC.length + NONCE_SIZE),
    );
    return new TextDecoder().decode(plain);
  } catch {
    return stored;
  }
}

// Seals values with the key from getKey (asked once); falls back to plain text with one warning.
export class SecureStorage {
  private key: Promise<CryptoKey | null> | null = null;
  private warnedUnavailable = false;

  constructor(
    private readonly getKey: () => Promise<string>,
    private readonly warn: (message: string) => void = (m) => console.warn(m),
  ) {}

  private dataKey(): Promise<CryptoKey | null> {
    if (!this.key) this.key = this.getKey().then(importDataKey, () => null);
    return this.key;
  }

  async seal(text: string): Promise<string> {
    const key = await this.dataKey();
    if (!key) {
      if (!this.warnedUnavailable) this.warn(KEY_UNAVAILABLE);
      this.warnedUnavailable = true;
      return text;
    }
    try {
      return await sealText(key, text);
    } catch {
      this.warn(ENCRYPT_FAILED);
      return text;
    }
  }

  async open(stored: string): Promise<string> {
    return openText(await this.dataKey(), stored);
  }
}
