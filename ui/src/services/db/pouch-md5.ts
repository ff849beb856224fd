// What the page's bundle gives PouchDB's modules in place of their MD5 module (see the
// alias in vite.config.ts): the same digests of texts, from the page's faster MD5, since
// PouchDB takes one of every document it writes for the new revision's id. Digests of
// binary data (attachments, replication ids) stay PouchDB's own.
export { binaryMd5 } from 'pouchdb-md5/lib/index-browser.es.js'
export { md5Hex as stringMd5 } from '../../utils/md5'
