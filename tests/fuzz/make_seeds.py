#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz corpus (run from tests/fuzz; the engine seeds come
from make_engine_seeds.cc). Seeds are small examples of each input, good and broken."""
import io
import os
import stat
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, '..', 'fixtures')


def put(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode('utf-8')
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def fixture(path):
    with open(os.path.join(FIXTURES, path), 'rb') as f:
        return f.read()


# Templates: the fixtures' pages and the tag language's corners.
put('tmpl', 'userinfo.tpl', fixture('web/userinfo.tpl'))
put('tmpl', 'load_error.tpl', fixture('web/load_error.tpl'))
put('tmpl', 'pop_tasktest_level2.tpl', fixture('web_package/pop_tasktest_level2.tpl'))
put('tmpl', 'all_tags.tpl', '<TMPL_VAR NAME=A ESCAPE=HTML>|<TMPL_VAR A ESCAPE=URL>|<TMPL_VAR NAME="N" ESCAPE=JS>\r\n'
    '<TMPL_IF NAME=B>yes<TMPL_ELSE>no</TMPL_IF><TMPL_UNLESS E>u</TMPL_UNLESS>\r\n'
    '<TMPL_LOOP NAME=L><TMPL_VAR X>:<TMPL_LOOP INNER><TMPL_VAR Z><TMPL_VAR NAME=""></TMPL_LOOP>'
    '<TMPL_IF INNER>i</TMPL_IF></TMPL_LOOP><TMPL_IF ONE>1</TMPL_IF><TMPL_LOOP EMPTY>e</TMPL_LOOP>')
put('tmpl', 'includes.tpl', '<TMPL_INCLUDE NAME="inc.tpl">-<TMPL_INCLUDE NAME=sub\\inner.tpl>-'
    '<TMPL_INCLUDE NAME="../etc/passwd">')
put('tmpl', 'self_include.tpl', 'x<TMPL_INCLUDE NAME="page.tpl"><TMPL_INCLUDE NAME="page.tpl">')
put('tmpl', 'broken.tpl', '<TMPL_IF NAME=A><TMPL_LOOP NAME=L></TMPL_IF></TMPL_LOOP><TMPL_VAR\r\n<TMPL_ELSE>')
put('tmpl', 'comment_tags.tpl', '<!-- TMPL_VAR NAME=A --><!-- TMPL_IF B -->b<!-- /TMPL_IF --></TMPL_VAR>')

# Zip archives: plain, folders, compressed, traversal names, absolute names, a link entry,
# an encrypted-looking flag, a GBK name.
def archive(entries, comment=b''):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w') as z:
        for info, data in entries:
            z.writestr(info, data)
        z.comment = comment
    return buf.getvalue()


def info(name, compress=zipfile.ZIP_STORED, mode=None, flag=0):
    i = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
    i.compress_type = compress
    if mode is not None:
        i.external_attr = mode << 16
        i.create_system = 3
    i.flag_bits |= flag
    return i


put('zip', 'plain.zip', archive([(info('a.txt'), b'hello'), (info('dir/'), b''), (info('dir/b.txt'), b'b')]))
put('zip', 'deflate.zip', archive([(info('web/x.html', zipfile.ZIP_DEFLATED), b'<html>' * 50),
                                   (info('web\\y.js', zipfile.ZIP_DEFLATED), b'var y;')]))
put('zip', 'traversal.zip', archive([(info('../escape.txt'), b'x'), (info('ok.txt'), b'ok')]))
put('zip', 'deep_traversal.zip', archive([(info('a/../../b/../../c.txt'), b'x')]))
put('zip', 'backslash_traversal.zip', archive([(info('..\\..\\win.txt'), b'x')]))
put('zip', 'absolute.zip', archive([(info('/tmp/abs.txt'), b'x'), (info('C:/x.txt'), b'x')]))
put('zip', 'symlink.zip', archive([(info('link', mode=stat.S_IFLNK | 0o777), b'../../..'),
                                   (info('link/evil.txt'), b'x')]))
put('zip', 'gbk_name.zip', archive([(info('\u4e2d.txt'), b'x')]))
put('zip', 'empty.zip', archive([]))
put('zip', 'same_names.zip', archive([(info('a/x.txt'), b'1'), (info('b/x.txt'), b'2'), (info('x.txt/'), b'')]))
# Valid forms that readers miss: the longest comment, data descriptors (written to a stream
# that cannot seek), and zip64 records in both headers with the end record and its locator.
put('zip', 'long_comment.zip', archive([(info('a.txt'), b'hello')], comment=b'PK\x05\x06' + b'c' * 65531))


class Stream(io.RawIOBase):
    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


descriptors = Stream()
with zipfile.ZipFile(descriptors, 'w') as z:
    z.writestr(info('a.txt', zipfile.ZIP_DEFLATED), b'hello' * 20)
    z.writestr(info('dir/b.txt'), b'b')
put('zip', 'data_descriptors.zip', bytes(descriptors.data))


def zip64_archive(entries, comment=b''):
    out, central = bytearray(), bytearray()
    for name, data in entries:
        name = name.encode()
        crc = zlib_crc(data)
        offset = len(out)
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 0, 0, 0x5a21, crc, 0xffffffff,
                           0xffffffff, len(name), 20) + name
        out += struct.pack('<HHQQ', 1, 16, len(data), len(data)) + data
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 0, 0, 0x5a21, crc,
                               0xffffffff, 0xffffffff, len(name), 28, 0, 0, 0, 0, 0xffffffff) + name
        central += struct.pack('<HHQQQ', 1, 24, len(data), len(data), offset)
    start = len(out)
    out += central
    record = len(out)
    out += struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, len(entries), len(entries),
                       len(central), start)
    out += struct.pack('<IIQI', 0x07064b50, 0, record, 1)
    out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xffff, 0xffff, 0xffffffff, 0xffffffff,
                       len(comment)) + comment
    return bytes(out)


def zlib_crc(data):
    import zlib
    return zlib.crc32(data) & 0xffffffff


put('zip', 'zip64.zip', zip64_archive([('a.txt', b'hello'), ('dir/b.txt', b'b')], b'zip64'))

# Appcasts.
put('appcast', 'feed.xml', '<?xml version="1.0" encoding="utf-8"?>\n'
    '<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>'
    '<item><title>7.10</title><sparkle:releaseNotesLink>https://x/notes</sparkle:releaseNotesLink>'
    '<enclosure url="https://x/a.deb" sparkle:version="7.10.2" sparkle:shortVersionString="7.10" sparkle:os="linux"/></item>'
    '<item><title>7.9</title><sparkle:version>7.9.0</sparkle:version><sparkle:criticalUpdate/>'
    '<enclosure url="https://x/b.exe" sparkle:os="windows"/></item>'
    '<item><enclosure url="https://x/c.dmg" sparkle:version="99" sparkle:os="macos"/></item>'
    '</channel></rss>')
put('appcast', 'no_items.xml', '<rss><channel></channel></rss>')
put('appcast', 'odd_versions.xml', '<rss><channel><item><enclosure sparkle:version="99999999999999999999999.1a.-3"/>'
    '</item><item><sparkle:version>..</sparkle:version></item></channel></rss>')

# Companion records: the first byte picks the dwData (0: 2024, 3: 2027, 1/2: 2025/2026).
def record(sender, code, text, length=None):
    raw = text.encode('utf-8')
    n = len(raw) + 1 if length is None else length
    return struct.pack('<iii', sender, code, n) + raw + b'\0'


put('companion_records', 'login', b'\0' + record(0, 1, '{"userId":42}'))
put('companion_records', 'relay', b'\3' + record(2, 102, '{"files":["a.mp3"]}'))
put('companion_records', 'closed', b'\1')
put('companion_records', 'negative_length', b'\0' + record(0, 10, 'x', -5))
put('companion_records', 'long_length', b'\0' + record(0, 10, 'abc', 4000))
put('companion_records', 'zero_inside', b'\0' + record(0, 11, 'a\0b'))
put('companion_records', 'bad_sender', b'\3' + record(9, 1000, ''))

# Renderer channel: length-prefixed JSON frames.
def frames(*texts):
    out = b''
    for t in texts:
        raw = t.encode('utf-8') if isinstance(t, str) else t
        out += struct.pack('>I', len(raw)) + raw
    return out


put('renderer_channel', 'reply', frames('{"t":"reply","id":1,"body":{"v":[1,2.0,"x",null,true,[[]]]}}'))
put('renderer_channel', 'call', frames('{"t":"call","id":7,"body":{"op":"load"}}',
                                       '{"t":"message","name":"m","args":[1,-2147483649,1e308,"\\u00e4",[1,[2,[3]]]]}'))
put('renderer_channel', 'message_nan', frames('{"t":"message","args":[NaN,Infinity,-Infinity,-0.0,3.0]}'))
put('renderer_channel', 'split_and_garbage', frames('{"t":"reply","id":1}', 'not json', '[1,2]') + b'\x00\x00')
put('renderer_channel', 'too_large', b'\x7f\xff\xff\xff{')
put('renderer_channel', 'deep', frames('{"t":"message","args":' + '[' * 200 + ']' * 200 + '}'))

# Bridge parameters: range header line, URL path line, tavQuery parameters.
put('bridge_params', 'simple', 'bytes=0-99\n/web/index.html\n{"id":5,"unitId":7,"score":9.99,"text":"x","list":[1,2],'
    '"obj":{"a":null},"flag":true}')
put('bridge_params', 'suffix', 'bytes=-500\n/web/sub/a%20b.js?x=1#f\n{"id":3.0,"a":-2147483648}')
put('bridge_params', 'open_end', 'BYTES= 5 -\n/unit_zip_dl/7/a.mp3\n{}')
put('bridge_params', 'traversal', 'bytes=9223372036854775807-\n/web/../user.db\n[1]')
put('bridge_params', 'encoded_traversal', '0-0,1-2\n/web/%2e%2e/user.db\n{"id":2147483648}')
put('bridge_params', 'link', 'bytes=1-0\n/web/link.db\n{"text":"\\u0000"}')
put('bridge_params', 'private', 'bytes=-0\n/web/tavclient.exe.log\n{"a":1e400}')
put('bridge_params', 'backslash', '\n\\web\\sub\\a b.js\n{"a":{"b":[{"c":[]}]}}')

# Package files: first byte 0 list.xml, 1 data.json, 2 data.xml + question.xml.
LIST = ('<?xml version="1.0" encoding="utf-8"?>\n<xml><data>form.dat</data><preview>p.png</preview>'
        '<items><item><itemId>0</itemId><content>Ab, ba!</content><isblock>Y</isblock></item>'
        '<item><itemId>1</itemId><content>1. Ka</content><tpl_cnt>(\\d+\\. )(\\w+)</tpl_cnt><tpl_dat>()(\\w+)</tpl_dat></item>'
        '<item><itemId>2</itemId><content>Ab ab</content></item></items>'
        '<sections><section><secId>1</secId><secName>\u8282</secName><items>'
        '<item><itemId>1</itemId><itemScore>2</itemScore></item><item><itemId>2</itemId><itemScore>3.5</itemScore></item>'
        '</items></section><section><secId>2</secId><items><item><itemId>1</itemId><itemScore>x</itemScore></item>'
        '</items></section></sections>'
        '<evaluation><requirement>Line\n "one"</requirement><item><level>A</level><proposals>'
        '<proposal>say "hi"\nnow</proposal></proposals></item></evaluation></xml>')
put('package_files', 'list_xml', b'\0' + LIST.encode('utf-8'))
put('package_files', 'list_xml_bad_form', b'\0' + LIST.replace('form.dat', '../../../etc/passwd').encode('utf-8'))
put('package_files', 'data_json', b'\1' + '{"name":"Exam <1>","partList":[{"id":1,"name":"Listen","answerView":{"fileName":""},'
    '"actionList":[{"actionType":1,"questionList":[{"score":2},{"score":3}]},{"actionType":3,"questionList":[{"score":5}]},'
    '{"actionType":2}]},{"id":2,"name":"Say","answerView":{"fileName":"b.html"},"actionList":[{"actionType":1,'
    '"questionList":[]}]}]}'.encode('utf-8'))
put('package_files', 'data_json_hostile', b'\1' + '{"name":"</script>","partList":[{"id":"x","answerView":'
    '{"fileName":"../../../web/evil.html"},"actionList":[{"actionType":5,"resource":{"fileName":"/etc/passwd"}},'
    '{"actionType":1,"questionList":[{"score":1e308},{"score":1e308},{"score":"2"}]}]},7,null]}'.encode('utf-8'))
DATA_XML = ('<?xml version="1.0" encoding="utf-8"?>\n<xml><questions>'
            '<question><questionId>q1</questionId><score>10</score><answers><answer><answerId>a1</answerId>'
            '<score>4</score></answer></answers></question><question><questionId>q2</questionId><score>5</score></question>'
            '<question><questionId>../q1</questionId></question></questions></xml>')
QUESTION_XML = ('<?xml version="1.0" encoding="utf-8"?><xml><resource>'
                '<item><itemUrl>a.txt</itemUrl><itemType>1</itemType></item>'
                '<item><itemUrl>b.png</itemUrl><itemType>2</itemType></item>'
                '<item><itemUrl>c.mp3</itemUrl><itemType>3</itemType></item>'
                '<item><itemUrl>../../../etc/passwd</itemUrl><itemType>1</itemType></item></resource>'
                '<answers><answer><answerId>a1</answerId><answerTitle><![CDATA[T]]></answerTitle><answerType>1</answerType>'
                '<answerKey>YSCjrGI=</answerKey><answerTip>&lt;b&gt;</answerTip></answer>'
                '<answer><answerId>a2</answerId><answerType>2x</answerType><answerKey>====</answerKey></answer>'
                '</answers></xml>')
put('package_files', 'custom_job', b'\2' + (DATA_XML + '\n==question==\n' + QUESTION_XML).encode('utf-8'))

# Package sentences and outside programs' answers, read with patterns: plain ones and values of
# 100 KB (a run of letters, of digits, a long name before a colon, a long evaluator line), which
# once ended the program in the pattern engine. Texts in the code page (GBK).
LONG = 100000
put('package_files', 'sentence', b'\3' + 'Tom: It\'s a well-known fact, 10:30 or 3.5 (see [1])。'.encode('gbk'))
put('package_files', 'sentence_long_run', b'\3' + b'Tom' + b'a' * LONG + b': x-' + b'b' * LONG + b' ' + b'7' * LONG)
OUTPUT = ['-'] * 23
OUTPUT[0] = 'COTEval'
OUTPUT[1] = 'result:  Part A 语音语调得分：8.5 信息得分：7.0 总分：15.5 (错漏单词: apple pie )'
OUTPUT[3] = 'result:  Part B 问题一语言：1.5信息：1.0得分：10。'
OUTPUT[19] = 'result:  Part C 10个信息点得分：(1 0 1 1 0 1 1 1 0 1)=7；综合得分：5.5。总分：12.5。'
OUTPUT[20] = 'output: 1\t2\t\t3\t4\t5 '
put('package_files', 'evaluator_output', b'\4' + ''.join(l + '\r\n' for l in OUTPUT).encode('gbk'))
OUTPUT[1] = 'result:  Part A 语音语调得分：' + '8' * LONG + ' 信息得分：7.0 总分：15.5'
OUTPUT[20] = 'output:' + 'x' * LONG
put('package_files', 'evaluator_output_long', b'\4' + ''.join(l + '\r\n' for l in OUTPUT).encode('gbk'))
put('package_files', 'library_answer_long', b'\4' + '信息点得分: '.encode('gbk') + b'1 ' * (LONG // 2) +
    '综合得分: 5 总分: 11.5'.encode('gbk'))

# Server replies: first byte picks the request class (see server_replies_fuzzer.cc), second
# byte's lowest bit makes an XML file a 404.
REPLIES = {
    0: '{"code":0,"data":[{"id":1,"name":"A","stageList":[{"id":2}],"startTime":1700000000000}]}',
    1: '[{"id":1,"name":"Stage","eventId":3,"detail":{"a":1}},{"id":"2"}]',
    2: '{"success":true,"data":{"id":1}}',
    3: '{"code":0,"data":{"list":[{"questionId":"q1","answer":"A"},{"questionId":2}]}}',
    4: '{"code":0,"data":{"list":[{"id":1,"name":"Book"}]}}',
    5: '{"code":0,"data":[{"bookId":1,"exist":1},{"bookId":"x"}]}',
    6: '{"code":0,"data":{"totalPage":2,"dataList":[{"id":1,"name":"one","previewImg":"p.png","createTime":1700000000000,'
       '"cartoonIds":"1,2","enable":1,"isDelete":0,"priority":3,"cartoonCount":2},"bad"]}}',
    7: '{"code":0,"data":{"dataList":[{"id":1,"name":"F","difficulty":2,"duration":12.5}]}}',
    8: '{"code":0,"result":true,"data":{"totalPage":1,"timestamp":"2023","dataList":[{"id":3,"filmType":1,"voiceType":2}]}}',
    9: '{"code":0,"data":{"difficulty":[{"id":1,"name":"easy"}],"voiceType":[{"id":"2","name":"x"}],"filmType":null}}',
    10: '{"code":0,"data":{"totalPage":1,"videoUrl":"v.mp4","score":88.5,"dataList":[{"id":1,"resultId":"r"}]}}',
    11: '{"code":0,"data":{"appId":"a","taskEnable":true,"keyWords":["x","y"]}}',
    12: '{"code":0,"data":{"menu":[{"id":1,"name":"M","children":[{"id":2}]}]}}',
    13: '{"code":0,"data":{"version":"7.10.0","remark":"r","updateUrl":"https://x/u","forced":1}}',
    14: '{"result":true,"totalPage":3,"timestamp":"2023-01-01","data":[{"testId":1,"score":5.5,"scores":[1,2]}]}',
    15: '<?xml version="1.0" encoding="utf-8"?><xml><lib><libId>3</libId><libName>L</libName><itemXml>items3.xml</itemXml>'
        '<tags><tag><name>t</name><alias><alia>a</alia></alias></tag></tags></lib><lib><libId>x</libId></lib></xml>',
    16: '<?xml version="1.0" encoding="utf-8"?><xml><item><itemId>1</itemId><itemName>I</itemName><itemUrl>a.zip</itemUrl>'
        '<tags><tag><name>t</name></tag></tags></item><item/></xml>',
    17: '<?xml version="1.0"?><xml><version>7</version><book><bookId>1</bookId><bookName>B</bookName>'
        '<units><unit><unitId>2</unitId></unit></units></book></xml>',
    18: '{"code":0,"data":{"totalPage":1,"timestamp":"t","dataList":[{"partId":1,"abc":"A"}]}}',
    19: '{"code":0,"data":{"totalPage":2,"newTestCount":3,"dataList":[{"taskId":1}]}}',
    20: '{"code":0,"data":{"checkCode":"x","sessionKey":12,"userId":42,"moduleList":"1,2","user":{"userName":"u"}},"msg":"m"}',
    21: '{"code":0,"data":{"dataList":[{"msgId":1,"title":"N","content":"c"}],"values":[{"relationId":1,"value":2}]},'
        '"code200":200}',
    22: '{"code":0,"data":{"serverTime":"2023-11-15 06:13:20","timestamp":"t","list":[1]}}',
}
for index, body in REPLIES.items():
    put('server_replies', 'case%02d' % index, bytes([index, 0]) + body.encode('utf-8'))
put('server_replies', 'xml_404', bytes([15, 1]) + b'<html>not found</html>')
put('server_replies', 'gbk_escapes', bytes([6, 0]) + b'{"code":0,"data":{"totalPage":1,"dataList":[{"id":1,"name":"\\u4e2d\\ud800"}]}}')

# Deep nesting, for every target that reads JSON, XML or templates: far past the readers'
# bounds (a recursive reader ends the process long before), one level either side of the JSON
# bound, and lone UTF-16 surrogates, which the JSON reader takes as U+FFFD.
JSON_BOUND = 512
# Deep enough that the recursive reader the program once had ends the fuzz targets (from about
# 50,000 to 80,000 levels, by how deep their stack is when they read).
DEEP = 100000
DEEP_OBJECTS = 80000
# The XML parser walks iteratively; the deep XML seeds are there for the readers over its trees.
DEEP_XML_LEVELS = 5000


def deep_arrays(n, inner=''):
    return '[' * n + inner + ']' * n


def deep_objects(n):
    return '{"":' * (n - 1) + '{}' + '}' * (n - 1)


def deep_mixed(n):
    opened = ''.join('[' if i % 2 == 0 else '{"k":' for i in range(n))
    closed = ''.join(']' if i % 2 == 0 else '}' for i in reversed(range(n)))
    return opened + ('null' if n % 2 == 0 else '') + closed


def deep_json_seeds(wrap, deep=DEEP, deep_objects_too=DEEP_OBJECTS):
    """The deep documents, each placed where the target reads a value (wrap(value))."""
    return {
        'deep_arrays': wrap(deep_arrays(deep)),
        'deep_objects': wrap(deep_objects(deep_objects_too)),
        'deep_mixed': wrap(deep_mixed(deep_objects_too)),
        'deep_unclosed': wrap('[' * deep),
        'depth_at_bound': wrap(deep_arrays(JSON_BOUND - 1, '1')),
        'depth_over_bound': wrap(deep_arrays(JSON_BOUND, '1')),
        'lone_surrogates': wrap('["\\ud83d","\\ude00 x","\\ud83d\\ude00","\\uD800\\uD800",{"\\udc00":1}]'),
    }


# Every reply goes through the one reader: the login's reply stands for them all.
for name, body in deep_json_seeds(lambda v: '{"code":0,"msg":"m","data":' + v + '}').items():
    put('server_replies', name, bytes([20, 0]) + body.encode('utf-8'))
put('server_replies', 'deep_xml',
    bytes([15, 0]) + ('<xml>' + '<lib>' * DEEP_XML_LEVELS + '</lib>' * DEEP_XML_LEVELS + '</xml>').encode())
for name, body in deep_json_seeds(lambda v: 'bytes=0-9\n/web/index.html\n{"id":1,"list":' + v + '}').items():
    put('bridge_params', name, body)
# The channel's reader never recursed: smaller seeds do there.
for name, body in deep_json_seeds(lambda v: '{"t":"message","name":"m","args":' + v + '}',
                                  DEEP // 10, DEEP_OBJECTS // 10).items():
    put('renderer_channel', name, frames(body))
for name, body in deep_json_seeds(lambda v: '{"name":"x","partList":' + v + '}').items():
    put('package_files', 'data_json_' + name, b'\1' + body.encode('utf-8'))
DEEP_XML = '<xml><items>' + '<item>' * DEEP_XML_LEVELS + '</item>' * DEEP_XML_LEVELS + '</items></xml>'
put('package_files', 'list_xml_deep', b'\0' + DEEP_XML.encode())
put('package_files', 'custom_job_deep', b'\2' + (DEEP_XML + '\n==question==\n' + DEEP_XML).encode())
put('appcast', 'deep.xml',
    '<rss><channel>' + '<item>' * DEEP_XML_LEVELS + '</item>' * DEEP_XML_LEVELS + '</channel></rss>')
# The companion's records are at most 1 KB: as deep as that allows.
for name, body in deep_json_seeds(lambda v: '{"userId":1,"files":' + v + '}').items():
    raw = body.encode('utf-8')
    if len(raw) < 1000:
        put('companion_records', name, b'\0' + record(0, 1, body))
put('companion_records', 'deep_in_a_record', b'\0' + record(0, 1, '[' * 1000))
# Templates: blocks of every kind nested far past the engine's bound of 100, and at it.
TMPL_BOUND = 100
put('tmpl', 'deep_ifs.tpl', '<TMPL_IF A>' * 10000 + 'x' + '</TMPL_IF>' * 10000)
put('tmpl', 'deep_loops.tpl', '<TMPL_LOOP L><TMPL_IF X>' * 2500 + 'x' + '</TMPL_IF></TMPL_LOOP>' * 2500)
# Loops of one name nested within the block bound: each level runs over the outer rows again.
put('tmpl', 'multiplying_loops.tpl', '<TMPL_LOOP L>' * 60 + 'x' + '</TMPL_LOOP>' * 60)
put('tmpl', 'deep_unclosed.tpl', '<TMPL_UNLESS E>' * 5000)
put('tmpl', 'blocks_at_bound.tpl', '<TMPL_IF A>' * TMPL_BOUND + '<TMPL_VAR A>' + '</TMPL_IF>' * TMPL_BOUND)
put('tmpl', 'blocks_over_bound.tpl', '<TMPL_LOOP L>' * (TMPL_BOUND + 1) + 'x' + '</TMPL_LOOP>' * (TMPL_BOUND + 1))
