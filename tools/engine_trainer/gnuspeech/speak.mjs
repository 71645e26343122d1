// Speaks sentences with the gnuspeech articulatory synthesizer (@echogarden/gnuspeech-wasm) and
// writes each as a 16 kHz mono 16-bit WAV file, for the trainer's corpus.
//
//   node speak.mjs VOICE TEMPO OUT_DIR [SENTENCE_FILE]
//
// VOICE is male, female, large_child or small_child; TEMPO above 1 speaks faster. Sentence k
// (from 0, one a line of SENTENCE_FILE or else of the standard input) is written to OUT_DIR/gnuspeech_k.wav, and a line "k<TAB>phones" goes to
// the standard output: the phone string gnuspeech spoke, its words parted by "/w" (gnuspeech's
// own notation: postures joined by "_", syllables by ".", stress by "'", feet and tone groups by
// markers that start with "/" or are "#").
import { synthesize } from '@echogarden/gnuspeech-wasm'
import { readFileSync, writeFileSync } from 'node:fs'

const voices = ['male', 'female', 'large_child', 'small_child']
const [voice, tempoText, outDir, sentenceFile] = process.argv.slice(2)
const tempo = Number(tempoText)
if (!voices.includes(voice) || !(tempo >= 0.3 && tempo <= 3) || !outDir) {
	process.stderr.write('usage: node speak.mjs male|female|large_child|small_child TEMPO OUT_DIR [SENTENCE_FILE]\n')
	process.exit(2)
}

// gnuspeech draws its random intonation from the system's random source; a generator seeded by the
// sentence's number in its place makes the same speech every run.
let seed = 1
globalThis.crypto.getRandomValues = (view) => {
	const bytes = new Uint8Array(view.buffer, view.byteOffset, view.byteLength)
	for (let i = 0; i < bytes.length; ++i) {
		seed = (Math.imul(seed, 1103515245) + 12345) >>> 0
		bytes[i] = seed >>> 24
	}
	return view
}

// gnuspeech's debug output (its own stdout, which the module binds to console.log when it is first
// loaded) holds the phone string it speaks; it is caught here and kept off the standard output.
let debugLines = []
const print = console.log
console.log = (...args) => { debugLines.push(args.join(' ')) }

// The phone string: the line after "STREAM 2" of the debug output, between <begin> and <end>.
function phoneString(lines) {
	const at = lines.findIndex((line) => line.startsWith('STREAM 2'))
	if (at < 0) return ''
	for (const line of lines.slice(at + 1)) {
		const m = /<begin>(.*)<end>/.exec(line)
		if (m) return m[1].replace(/\\0$/, '').trim()
	}
	return ''
}

// A WAV file's 16-bit mono samples (gnuspeech writes a plain PCM file at 44.1 kHz).
function readWav(bytes) {
	const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
	let rate = 0, channels = 0, bits = 0
	for (let p = 12; p + 8 <= bytes.length;) {
		const id = String.fromCharCode(...bytes.subarray(p, p + 4))
		const size = view.getUint32(p + 4, true)
		if (id === 'fmt ') {
			channels = view.getUint16(p + 10, true)
			rate = view.getUint32(p + 12, true)
			bits = view.getUint16(p + 22, true)
		} else if (id === 'data') {
			if (channels !== 1 || bits !== 16) throw new Error('not 16-bit mono')
			const n = Math.min(size, bytes.length - p - 8) >> 1
			const samples = new Float64Array(n)
			for (let i = 0; i < n; ++i) samples[i] = view.getInt16(p + 8 + 2 * i, true)
			return { rate, samples }
		}
		p += 8 + size + (size & 1)
	}
	throw new Error('no data chunk')
}

// Band-limited resampling by a rational factor: a Kaiser-windowed sinc low-pass at 0.95 of the lower
// Nyquist frequency, its taps computed once for each of the fractional positions an output sample
// can fall on.
function resample(samples, from, to) {
	const gcd = (a, b) => (b ? gcd(b, a % b) : a)
	const g = gcd(from, to), up = to / g, down = from / g
	const cutoff = 0.95 * Math.min(1, up / down)
	const half = Math.ceil(32 / cutoff)  // taps either side, in input samples
	const beta = 8.6
	const bessel = (x) => {
		let sum = 1, term = 1
		for (let k = 1; k < 30; ++k) { term *= (x / (2 * k)) ** 2; sum += term }
		return sum
	}
	const norm = bessel(beta)
	const taps = new Map()
	const tapsAt = (phase) => {
		let t = taps.get(phase)
		if (t) return t
		t = new Float64Array(2 * half + 1)
		const offset = phase / up  // the output sample lies this far past input sample i0
		for (let k = -half; k <= half; ++k) {
			const d = k - offset
			const x = Math.PI * cutoff * d
			const sinc = d === 0 ? 1 : Math.sin(x) / x
			const w = Math.abs(d) >= half ? 0 : bessel(beta * Math.sqrt(1 - (d / half) ** 2)) / norm
			t[k + half] = cutoff * sinc * w
		}
		taps.set(phase, t)
		return t
	}
	const out = new Float64Array(Math.floor((samples.length * up) / down))
	for (let j = 0; j < out.length; ++j) {
		const i0 = Math.floor((j * down) / up)
		const t = tapsAt((j * down) % up)
		let acc = 0
		for (let k = -half; k <= half; ++k) {
			const i = i0 + k
			if (i >= 0 && i < samples.length) acc += samples[i] * t[k + half]
		}
		out[j] = acc
	}
	return out
}

// 16-bit mono WAV bytes of samples at `rate`, without the synthesizer's constant offset, scaled so
// that the peak is at about -3 dBFS (the synthesizer's own level varies between voices).
function wavBytes(samples, rate) {
	let mean = 0
	for (const s of samples) mean += s / samples.length
	let peak = 0
	for (let i = 0; i < samples.length; ++i) {
		samples[i] -= mean
		peak = Math.max(peak, Math.abs(samples[i]))
	}
	const gain = peak > 0 ? 23000 / peak : 0
	const bytes = new Uint8Array(44 + 2 * samples.length)
	const view = new DataView(bytes.buffer)
	const text = (p, s) => { for (let i = 0; i < s.length; ++i) bytes[p + i] = s.charCodeAt(i) }
	text(0, 'RIFF'); view.setUint32(4, 36 + 2 * samples.length, true); text(8, 'WAVE')
	text(12, 'fmt '); view.setUint32(16, 16, true); view.setUint16(20, 1, true)
	view.setUint16(22, 1, true); view.setUint32(24, rate, true); view.setUint32(28, 2 * rate, true)
	view.setUint16(32, 2, true); view.setUint16(34, 16, true)
	text(36, 'data'); view.setUint32(40, 2 * samples.length, true)
	for (let i = 0; i < samples.length; ++i)
		view.setInt16(44 + 2 * i, Math.max(-32767, Math.min(32767, Math.round(samples[i] * gain))), true)
	return bytes
}

const sentences = readFileSync(sentenceFile ?? 0, 'utf8').split('\n').map((s) => s.trim())
if (sentences.length && sentences[sentences.length - 1] === '') sentences.pop()
let failed = false
for (let k = 0; k < sentences.length; ++k) {
	debugLines = []
	seed = 1 + k
	const { audioData } = await synthesize(sentences[k], { voice, tempo, controlRate: 250, debug: true })
	const { rate, samples } = readWav(audioData)
	const phones = phoneString(debugLines)
	if (!phones || samples.length === 0) failed = true
	writeFileSync(`${outDir}/gnuspeech_${k}.wav`, wavBytes(resample(samples, rate, 16000), 16000))
	print(`${k}\t${phones}`)
}
process.exit(failed ? 1 : 0)
