/**
 * Opens the sound file (WAV, FLAC, Ogg Vorbis, Opus or MP3) and makes it the current sound.
 * Returns 1 when the file was opened and its length read, 0 otherwise. Called with any
 * other number of arguments than one, it does nothing and returns undefined.
 */
export function setAudioFile(path: string | null): 0 | 1;

/**
 * Plays the current sound from its start to its end and returns without waiting for it:
 * 1 when playing started, 0 otherwise (no current sound, no usable output device).
 */
export function playAudio(): 0 | 1;
